#pragma once
// The child widget of that object name and type below `parent`; a missing
// one fails the test's expectation (naming it) and gives null.
#include <gtest/gtest.h>

#include <QObject>

namespace os::testing::qt {

template <class T>
T* FindChild(const QObject* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

}  // namespace os::testing::qt
