#pragma once
// The scale of the weak-spot view: the colour an element is drawn in for the calls its failure
// would lose, from one call to the most any element loses, and the neutral colour of elements
// that lose nothing. A small widget of its own, so that it can sit beside the map now and in a
// legend later.

#include <QColor>
#include <QWidget>

namespace kestrel {

// Yellow for one lost call, red for `most`; the neutral grey for none.
QColor weakSpotColour(int lost, int most);
QColor weakSpotNeutralColour();

class WeakSpotScale : public QWidget {
    Q_OBJECT
public:
    explicit WeakSpotScale(QWidget* parent = nullptr);

    // The most calls any single element loses; 0 when none loses anything.
    void setMost(int most);
    int most() const { return most_; }
    // What the scale says, in words: "loses nothing", "1 call lost" ... "12 calls lost".
    QString text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int most_ = 0;
};

}  // namespace kestrel
