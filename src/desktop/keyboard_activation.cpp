/*
 * Gives buttons two keyboard routes to click(): an event filter for an unmodified Return on the
 * watched button, and a shortcut that belongs to the button's whole window.
 */
#include "desktop/keyboard_activation.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

namespace quorb {

bool EnterClicksButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (button != nullptr && enter && key->modifiers() == Qt::NoModifier) {
            if (button->isEnabled()) button->click();
            // Consumed even when the button is disabled, so the key press goes no further.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void let_enter_click_buttons(QWidget& window, EnterClicksButton& filter) {
    // Finds nested buttons too, but only those that exist now; one added later needs its own
    // filter.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        button->installEventFilter(&filter);
    }
}

void add_button_shortcut(QAbstractButton& button, const QKeySequence& keys) {
    auto* shortcut = new QShortcut(keys, button.window());
    // With the button as context object, its destruction ends the connection, so the captured
    // reference is not used afterwards.
    QObject::connect(shortcut, &QShortcut::activated, &button, [&button] {
        if (button.isEnabled() && button.isVisible()) button.click();
    });
    const QString named = keys.toString(QKeySequence::NativeText);
    button.setToolTip(button.toolTip().isEmpty() ? named
                                                 : button.toolTip() + QStringLiteral(", ") + named);
}

}  // namespace quorb
