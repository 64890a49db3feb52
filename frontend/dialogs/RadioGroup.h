// A radio group laid out in columns inside a group box, its buttons numbered in order.
#pragma once

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

namespace zelvo {

inline QButtonGroup* NewRadioGroup(QObject* owner, QGroupBox* box, const QStringList& items, int columns) {
  auto* group = new QButtonGroup(owner);
  auto* layout = new QGridLayout(box);
  const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i]);
    group->addButton(button, i);
    layout->addWidget(button, i % rows, i / rows);
  }
  return group;
}

}  // namespace zelvo
