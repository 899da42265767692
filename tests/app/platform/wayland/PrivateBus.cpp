/*
 * Starts a dbus-daemon for the test, configured as a session bus that listens on a socket in its
 * own temporary folder and lets every connection own names and send and receive anything. The
 * constructor waits for the daemon to print its address. connect opens named connections to that
 * address and records the names, and the destructor disconnects each of them before stopping the
 * daemon.
 */
#include "PrivateBus.hpp"

#include <QDBusError>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace hollowmere::test {

PrivateBus::PrivateBus() {
    const QString root = QString::fromStdString(dir_.path().string());
    QFile config(root + "/bus.conf");
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\"><busconfig><type>session</type>"
                       "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                       "</busconfig>")
            .arg(root)
            .toUtf8());
    config.close();
    // --print-address=1 writes the address to standard output for the wait below, and --nofork
    // keeps the daemon as this QProcess's own child.
    daemon_.start("dbus-daemon", {"--nofork", "--nopidfile", "--config-file", config.fileName(),
                                  "--print-address=1"});
    // Output may arrive in pieces, so it is appended until a newline ends the address or the
    // daemon has exited, for at most 20 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            address_ += daemon_.readAllStandardOutput();
            return address_.endsWith('\n') || daemon_.state() == QProcess::NotRunning;
        },
        20000));
    EXPECT_TRUE(address_.endsWith('\n')) << "dbus-daemon printed no address";
}

PrivateBus::~PrivateBus() {
    // Qt keeps named connections until disconnectFromBus, and connectToBus returns the existing
    // connection for a name already in use, so each one is dropped here.
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
    names_.append(name);
    // Trimmed of the newline that ended the address.
    auto bus = QDBusConnection::connectToBus(QString::fromUtf8(address_.trimmed()), name);
    EXPECT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    return bus;
}

} // namespace hollowmere::test
