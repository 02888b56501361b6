// Widgets carry their control number: property "ctrlId" and object name
// "id<number>", so tests and callers can find them.
#pragma once
#include <QString>
#include <QVariant>
#include <QWidget>

// The object name a widget or action with control number id carries.
inline QString ControlName(int id) {
  return QStringLiteral("id%1").arg(id);
}

inline void SetControlId(QWidget* widget, int id) {
  widget->setProperty("ctrlId", id);
  widget->setObjectName(ControlName(id));
}
