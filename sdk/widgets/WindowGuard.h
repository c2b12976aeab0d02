// Replies of the web service may arrive after the window that asked has gone. A window hands the
// controller its completion wrapped in whileAlive(window, ...): the wrapper runs it only while the
// window still exists, and drops it silently otherwise. A window that is closed but not deleted
// drops what comes late itself (OverlayWindow::closed).
#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

namespace sdk {

template <typename Function> auto whileAlive(QObject* object, Function function)
{
    return [guard = QPointer<QObject>(object), function = std::move(function)](auto&&... args) {
        if (guard)
            function(std::forward<decltype(args)>(args)...);
    };
}

// One request of a form at a time: a second click on its button while the first request is out
// is ignored (a double click would otherwise log in, or verify, twice). A member of the window
// that sends the request.
class PendingRequest
{
public:
    bool isOut() const { return m_out; }

    // Marks the request out and returns its completion: it clears the mark and runs `function`,
    // only while `owner` (which holds this object) exists.
    template <typename Function> auto start(QObject* owner, Function function)
    {
        m_out = true;
        return whileAlive(owner, [this, function = std::move(function)](auto&&... args) {
            m_out = false;
            function(std::forward<decltype(args)>(args)...);
        });
    }

private:
    bool m_out = false;
};

} // namespace sdk
