#pragma once

#include "support/TestSupport.hpp"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

namespace hollowmere::test {

// A D-Bus daemon of the test's own, so that no desktop's portal answers.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();

    // A connection of its own under `name`, closed with the bus.
    QDBusConnection connect(const QString& name);

  private:
    TempDir dir_;
    QProcess daemon_;
    QByteArray address_;
    QStringList names_;
};

} // namespace hollowmere::test
