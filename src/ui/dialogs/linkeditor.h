#pragma once
// Lineedit, "Edit Link": the Q factor and DIGI of one link, with the switches it joins shown
// read-only.

#include <string>

#include "model/network.h"
#include "ui/dialogs/formdialog.h"

namespace kestrel {

struct Document;

// The two texts shown for one end of a link: a switch's callsign and address, or for a user the
// user's name and callsign (which the user dialog keeps in slot 6).
struct LinkEndTexts {
    std::string first;
    std::string second;
};
LinkEndTexts linkEndTexts(const NetworkModel& m, int site, int slot);

class LinkEditor : public FormDialog {
    Q_OBJECT
public:
    // Edits doc.model.links[link].
    LinkEditor(Document& doc, int link, QWidget* parent = nullptr);

private:
    void save();

    Document& doc_;
    int link_;
};

}  // namespace kestrel
