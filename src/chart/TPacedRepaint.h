#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace vornex {

// Repaints a widget at most about 30 times a second however often it changes: any number of
// requests between two repaints cost one, made once control is back in the event loop. The
// repaint itself is immediate, so it reaches the screen within that same pass of the loop
// even when the next one is a long burn iteration away.
class TPacedRepaint {
public:
    explicit TPacedRepaint(std::function<void()> repaint);

    void Request();
    // Repaints at once and drops a waiting request.
    void RepaintNow();

private:
    std::function<void()> FRepaint;
    QTimer FTimer;
    QElapsedTimer FSinceRepaint;
};

} // namespace vornex
