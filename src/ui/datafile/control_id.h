// Widgets carry their control number: property "ctrlId" and object name
// "id<number>", so tests and callers can find them.
#pragma once
#include <QString>
#include <QVariant>
#include <QWidget>

inline void SetControlId(QWidget* widget, int id) {
  widget->setProperty("ctrlId", id);
  widget->setObjectName(QStringLiteral("id%1").arg(id));
}
