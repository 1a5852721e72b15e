// The window's buttons, priority list and sliders as assistive technology reads them.
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

#include "accessibility_qt.h"
#include "accessible_parts_qt.h"

namespace zirpa::qt {
namespace {

// A button's text as it reads: "&P" is the access key P, "&&" an "&".
QString WithoutAccessKey(const QString& text) {
    QString read;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        read += text[i];
    }
    return read;
}

// A button: named by its text, its access key as the key of its press, and a press from
// assistive technology that clicks it at once. Qt's own interface animates a press of about
// 100 ms first; the click is queued here only so that the request is answered before the
// handler runs (Open shows a modal dialog, Play a playback).
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QPushButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return WithoutAccessKey(button()->text());
        if (t == QAccessible::Accelerator) return button()->shortcut().toString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }
    // Press only while the button is enabled, as the key does.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (!widget()->isEnabled()) return;
        QMetaObject::invokeMethod(
            button(),
            [b = QPointer<QPushButton>(button())] {
                if (b) b->click();
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString()};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

// The priority list: named by its caption, the selected entry its value (and its text, the form
// in which AT-SPI gives a value that is not a number); its drop-down list its one child. Qt's own
// interface names a list on Linux by its selection and leaves the caption to the label relation.
class ListAccessible final : public QAccessibleWidget, public ReadOnlyText {
public:
    ListAccessible(QComboBox* list, WindowAccessibility& owner)
        : QAccessibleWidget(list, QAccessible::ComboBox), owner_(&owner) {}

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && owner_)
            if (auto* caption = qobject_cast<QLabel*>(owner_->Control({ControlName::Label7})))
                return caption->text();
        if (t == QAccessible::Value) return list()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- The selected entry as read-only text ---
    QString ReadText() const override { return list()->currentText(); }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
    QPointer<WindowAccessibility> owner_;
};

// A slider: its caption names it, it reports its value and range and takes a value from
// assistive technology as from the keyboard (not while it is disabled); its value label is the
// label it controls.
class SliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    SliderAccessible(QScrollBar* bar, WindowAccessibility& owner)
        : QAccessibleWidget(bar, QAccessible::Slider), owner_(&owner) {}

    QString text(QAccessible::Text t) const override {
        const layout::ControlEntry* entry = owner_ ? owner_->EntryOf(object()) : nullptr;
        if (t == QAccessible::Name && entry) {
            if (auto* caption = qobject_cast<QLabel*>(owner_->Control({ControlName::Label6, entry->index})))
                return caption->text();
        }
        if (t == QAccessible::Value) return QString::number(bar()->value());
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        const layout::ControlEntry* entry = owner_ ? owner_->EntryOf(object()) : nullptr;
        if (entry && (match & QAccessible::Controlled))
            if (QWidget* value = owner_->Control({ControlName::Label5, entry->index}))
                found.append({QAccessible::queryAccessibleInterface(value), QAccessible::Controlled});
        return found;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override { return bar()->value(); }
    void setCurrentValue(const QVariant& value) override {
        if (bar()->isEnabled()) bar()->setValue(value.toInt());  // clamped, and told as a change
    }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

private:
    QScrollBar* bar() const { return static_cast<QScrollBar*>(widget()); }
    QPointer<WindowAccessibility> owner_;
};

}  // namespace

QAccessibleInterface* NewButtonAccessible(QPushButton* button) {
    return new ButtonAccessible(button);
}

QAccessibleInterface* NewListAccessible(QComboBox* list, WindowAccessibility& owner) {
    return new ListAccessible(list, owner);
}

QAccessibleInterface* NewSliderAccessible(QScrollBar* bar, WindowAccessibility& owner) {
    return new SliderAccessible(bar, owner);
}

}  // namespace zirpa::qt
