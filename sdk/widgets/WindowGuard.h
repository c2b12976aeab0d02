// Replies of the web service may arrive after the window that asked has gone. A window hands the
// controller its completion wrapped in whileAlive(window, ...): the wrapper runs it only while the
// window still exists, and drops it silently otherwise.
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

} // namespace sdk
