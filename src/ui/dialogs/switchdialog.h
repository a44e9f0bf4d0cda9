#pragma once
// Switchform, "Switch Info": creates, edits and removes the switch in one slot of a switch site.

#include "ui/dialogs/nodedialog.h"

namespace kestrel {

// The question Save asks when the address is empty (switch, map-switch and single-TNC dialogs).
QString emptyAddressQuestion();

// The question Delete asks for a switch; it names the stored callsign and address, not the ones
// typed in the dialog.
QString deleteSwitchQuestion(const SwitchSlot& stored);

// The two dialogs that edit one switch slot of a site (Switchform, MapSwitch) share their Delete
// and the removal that Save offers when the address is empty.
class SlotDialog : public NodeDialog {
    Q_OBJECT
public:
    using NodeDialog::NodeDialog;

protected:
    // Save with an empty address asks whether to remove the switch, and removes it on Yes.
    // True when the address is empty: Save then stores nothing.
    bool offerRemovalForEmptyAddress();
    void remove() override;
};

class SwitchDialog : public SlotDialog {
    Q_OBJECT
public:
    SwitchDialog(Document& doc, NodeRef node, QWidget* parent = nullptr,
                 TextEditorLauncher launcher = {});

private:
    void save() override;
};

}  // namespace kestrel
