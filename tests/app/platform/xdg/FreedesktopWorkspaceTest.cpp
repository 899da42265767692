// GLib before Qt: Qt's keyword macros would clash with its headers.
#include <gio/gio.h>

#include "app/platform/xdg/FreedesktopWorkspace.hpp"
#include "app/platform/xdg/ThumbnailCache.hpp"
#include "support/TestSupport.hpp"

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the returned PNG bytes into an image. The result is a null image when the bytes are not a
// PNG.
QImage decode(const Bytes& png) {
    return QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size())),
        "PNG");
}

std::time_t mtimeOf(const fs::path& file) {
    // The return of `stat` is ignored: for a missing file `info` stays zeroed and 0 is returned.
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mtime;
}

// Writes a thumbnail as a thumbnailer would, for `file` as it is now (or as it was `shift`
// seconds earlier).
void cacheThumbnail(const fs::path& file, ThumbnailCache::Size size, QSize pixels, long shift = 0) {
    // Tags the image with `Thumb::URI` and `Thumb::MTime`. A negative `shift` makes the stored
    // time older than the file, so the entry reads as stale.
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setText("Thumb::URI", ThumbnailCache::uri(file));
    image.setText("Thumb::MTime", QString::number(mtimeOf(file) + shift));
    // The path comes from `ThumbnailCache` itself, so the workspace looks exactly where this
    // writes.
    const fs::path target = ThumbnailCache::location(file, size);
    fs::create_directories(target.parent_path());
    // An assertion failure here only leaves this helper. The calling test goes on and fails at its
    // own checks.
    ASSERT_TRUE(image.save(QString::fromStdString(target.string()), "PNG"));
}

// Each test gets its own cache, runtime folder and no session bus, all inside a temporary folder,
// and the outside values are put back afterwards.
class FreedesktopWorkspaceTest : public ::testing::Test {
  protected:
    FreedesktopWorkspaceTest() {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
        // No session bus unless a test starts one: the machine's thumbnailer stays out of it.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The private bus of a later test puts its socket under `dir`, through the `unix:tmpdir`
        // in its config.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path().string()));
    }
    ~FreedesktopWorkspaceTest() override {
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Restores the runtime folder as found, or removes it if there was none.
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
    }

    // Members are built before the constructor body, so this holds the outside value, and
    // `workspace` exists before the body changes the environment.
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    test::TempDir dir;
    // A test that changes the bus address replaces this with a fresh workspace.
    std::unique_ptr<FreedesktopWorkspace> workspace = std::make_unique<FreedesktopWorkspace>();
};

// A 256x128 large thumbnail comes back as 96x48: the longer side is scaled to 96 and the aspect is
// kept.
TEST_F(FreedesktopWorkspaceTest, UsesAValidCachedThumbnailScaledTo96) {
    const fs::path file = dir / "photo one.jpg";
    test::writeFile(file, "not really a photo");
    // The file is no image, no thumbnail is cached and there is no bus, so there is nothing to
    // show.
    EXPECT_EQ(workspace->thumbnail(file, 2s), std::nullopt);

    cacheThumbnail(file, ThumbnailCache::Size::large, {256, 128});
    const auto png = workspace->thumbnail(file, 2s);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).size(), QSize(96, 48));
    // The returned PNG carries none of the cache's text tags.
    EXPECT_TRUE(decode(*png).text("Thumb::URI").isEmpty()) << "the cache's tags stay there";
}

TEST_F(FreedesktopWorkspaceTest, IgnoresAThumbnailOfAnOlderVersion) {
    const fs::path file = dir / "changed.txt";
    test::writeFile(file, "v2");
    // The stored `Thumb::MTime` is 100 seconds before the file's, so the thumbnail belongs to an
    // older version.
    cacheThumbnail(file, ThumbnailCache::Size::normal, {128, 128}, -100);
    EXPECT_EQ(workspace->thumbnail(file, 2s), std::nullopt);
}

// For a PNG and a PDF the workspace draws the thumbnail itself, returns it at 96 on the long side
// and stores a 128 version in the shared cache. The PDF's 100x200 MediaBox makes its thumbnails
// portrait: 48x96 shown, 64x128 stored.
TEST_F(FreedesktopWorkspaceTest, MakesThumbnailsOfImagesAndPDFsForEveryone) {
    const fs::path photo = dir / "holiday photo.png";
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "PNG"));
    const fs::path page = dir / "letter.pdf";
    test::writeFile(page, "%PDF-1.4\n"
                          "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >> "
                          "endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

    // Each row holds the file, the size returned, the size stored and the MIME type expected in
    // the cache's tags.
    for (const auto& [file, shown, stored, type] :
         {std::tuple{photo, QSize(96, 48), QSize(128, 64), "image/png"},
          std::tuple{page, QSize(48, 96), QSize(64, 128), "application/pdf"}}) {
        // Names the file in any failure inside the loop.
        SCOPED_TRACE(file.filename().string());
        const auto png = workspace->thumbnail(file, 2s);
        ASSERT_TRUE(png);
        EXPECT_EQ(decode(*png).size(), shown);

        // Stored as the freedesktop.org thumbnail standard says, so file managers use it too.
        const fs::path cached = ThumbnailCache::location(file, ThumbnailCache::Size::normal);
        const QImage image = QImageReader(QString::fromStdString(cached.string())).read();
        EXPECT_EQ(image.size(), stored);
        EXPECT_EQ(image.text("Thumb::URI"), ThumbnailCache::uri(file));
        EXPECT_EQ(image.text("Thumb::MTime"), QString::number(mtimeOf(file)));
        // `Thumb::Size` must equal the file's size in bytes, and `Thumb::MTime` its modification
        // time in seconds.
        EXPECT_EQ(image.text("Thumb::Size"), QString::number(fs::file_size(file)));
        EXPECT_EQ(image.text("Thumb::Mime"), type);
        struct stat info {};
        ASSERT_EQ(::stat(cached.c_str(), &info), 0);
        // The thumbnail is readable by its owner only, and its folder below is 0700.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(cached.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // Exactly the two thumbnails, so any file written aside and renamed was renamed or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(ThumbnailCache::root() / "normal"), {}), 2)
        << "no temporary file is left behind";

    // The file changed: its old thumbnail is not used, a new one is made.
    picture.scaled(100, 100).save(QString::fromStdString(photo.string()), "PNG");
    struct stat info {};
    ::stat(photo.c_str(), &info);
    // Moves the modification time 10 seconds ahead, because a rewrite within the same second could
    // keep the old `Thumb::MTime` matching.
    const timespec times[2] = {{info.st_mtime + 10, 0}, {info.st_mtime + 10, 0}};
    ::utimensat(AT_FDCWD, photo.c_str(), times, 0);
    // 96x96 can only come from the new 100x100 picture, which shows the stale entry was replaced.
    EXPECT_EQ(decode(*workspace->thumbnail(photo, 2s)).size(), QSize(96, 96));
}

// `iconPNG` answers with a 96x96 PNG for one file, for several files and for a file that does not
// exist.
TEST_F(FreedesktopWorkspaceTest, DrawsAnIconForAnyFile) {
    test::writeFile(dir / "a.txt", "a");
    fs::create_directories(dir / "folder");
    for (const auto& files : {std::vector<fs::path>{dir / "a.txt"},
                              std::vector<fs::path>{dir / "folder", dir / "a.txt"},
                              std::vector<fs::path>{dir / "gone.pdf"}}) {
        const auto png = workspace->iconPNG(files);
        ASSERT_TRUE(png);
        EXPECT_EQ(decode(*png).size(), QSize(96, 96));
    }
    // With no files there is nothing to draw.
    EXPECT_EQ(workspace->iconPNG({}), std::nullopt);
}

// A session bus of the test's own, without any service that could be started on demand.
TEST_F(FreedesktopWorkspaceTest, InProcessOnlyNeitherReadsNorWritesTheSharedCache) {
    // Built with `inProcessOnly`, it makes thumbnails itself but neither writes to nor reads from
    // the shared cache. The fixture's `workspace` is the shared-cache reference.
    FreedesktopWorkspace detached(FreedesktopWorkspace::Sharing::inProcessOnly);
    const fs::path photo = dir / "holiday photo.png";
    QImage picture(300, 150, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(photo.string()), "PNG"));
    const auto png = detached.thumbnail(photo, 2s);
    ASSERT_TRUE(png);
    EXPECT_EQ(decode(*png).size(), QSize(96, 48));
    // Not even the cache's root folder is created.
    EXPECT_FALSE(fs::exists(ThumbnailCache::root())) << "nothing is stored for others";

    // Another file's thumbnail in the cache is not taken from there either.
    const fs::path other = dir / "photo two.jpg";
    test::writeFile(other, "not really a photo");
    cacheThumbnail(other, ThumbnailCache::Size::normal, {128, 128});
    // The fixture's workspace finds it, which proves the entry is valid and that only `detached`
    // ignores it.
    ASSERT_TRUE(workspace->thumbnail(other, 2s)) << "the shared one is there";
    EXPECT_EQ(detached.thumbnail(other, 2s), std::nullopt);
}

// Runs a `dbus-daemon` of the test's own on a socket inside `folder`, and stops it when it goes
// out of scope.
class PrivateBus {
  public:
    explicit PrivateBus(const fs::path& folder) {
        const fs::path config = folder / "bus.conf";
        // The config listens on a Unix socket under `folder`, authenticates with EXTERNAL, and
        // lets any client send, eavesdrop and own any name.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir="
                              << folder.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>";
        // `--print-address` makes the daemon write its address as its first line of output.
        daemon_.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config.string()),
                                      "--nofork", "--print-address"});
        // The daemon gets 10 seconds to print its address. If it does not, `address_` stays empty,
        // which the tests assert against.
        if (daemon_.waitForReadyRead(10'000))
            address_ = daemon_.readLine().trimmed().toStdString();
    }
    ~PrivateBus() {
        // Sends a termination request and waits for the daemon to exit, so no daemon outlives the
        // test.
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    const std::string& address() const { return address_; }

  private:
    QProcess daemon_;
    std::string address_;
};

// Plays the desktop's thumbnailer on a thread of its own.
class FakeThumbnailer {
  public:
    // `makes` writes a 128x32 thumbnail and sends Ready and Finished. `fails` sends Error and
    // Finished. `hangs` only answers the Queue call and sends nothing more, so the caller runs out
    // of time.
    enum class Behaviour { makes, fails, hangs };

    // Waits up to 10 seconds for `run` to set `ready_`. `run` sets it even when connecting or
    // taking the name failed, so callers check `owning()`.
    FakeThumbnailer(const std::string& address, Behaviour behaviour) : behaviour_(behaviour) {
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        started_.wait_for(lock, 10s, [this] { return ready_; });
    }
    ~FakeThumbnailer() {
        // Quitting through `g_main_context_invoke` runs the quit on the loop's own context and
        // ends `g_main_loop_run` in `run`, after which the thread can be joined.
        if (loop_)
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        thread_.join();
    }

    bool owning() const { return owning_; }
    int dequeued() const { return dequeued_; }

  private:
    static constexpr const char* path = "/org/freedesktop/thumbnails/Thumbnailer1";
    static constexpr const char* interface = "org.freedesktop.thumbnails.Thumbnailer1";

    // Everything lives on this thread: its own main context is pushed as the thread default, so
    // the connection's method calls are dispatched by the loop started below.
    void run(const std::string& address) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // The object offers Queue, which takes two string arrays, two strings and a number and
        // returns a handle, and Dequeue, which takes a handle.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.thumbnails.Thumbnailer1'>"
            "<method name='Queue'><arg type='as' direction='in'/><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
            "<method name='Dequeue'><arg type='u' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        // Only the method-call handler is set. The table is static because it must outlive the
        // object's registration.
        static const GDBusInterfaceVTable vtable{&FakeThumbnailer::call, nullptr, nullptr, {}};
        // The name is only requested once the object is registered. If any step fails, `owning_`
        // stays false.
        if (connection && node &&
            g_dbus_connection_register_object(connection, path, node->interfaces[0], &vtable, this,
                                              nullptr, nullptr) > 0) {
            // Flag 4 is the D-Bus "do not queue" flag, and a reply of 1 means this connection
            // became the primary owner, which sets `owning_`.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.thumbnails.Thumbnailer1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                owning_ = result == 1;
                g_variant_unref(reply);
            }
        }
        // `loop_` is set before `ready_` under the mutex, so the constructor and destructor see it
        // after the wait.
        loop_ = g_main_loop_new(context_, FALSE);
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        started_.notify_all();
        // Blocks until the destructor quits the loop, then releases everything in reverse order of
        // creation.
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        if (node)
            g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // Dequeue only counts the call. Queue answers with a new handle first, so the client already
    // knows the handle when the Ready, Error or Finished signals that carry it arrive.
    static void call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
        auto* self = static_cast<FakeThumbnailer*>(data);
        if (std::string_view(method) == "Dequeue") {
            ++self->dequeued_;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const guint32 handle = ++self->handles_;
        // Child 0 of the Queue parameters is the list of URIs. It is held until the signals have
        // been built and released at the end.
        GVariant* uris = g_variant_get_child_value(parameters, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", handle));
        if (self->behaviour_ == Behaviour::makes) {
            gsize count = 0;
            // `g_variant_get_strv` returns strings that point into `uris`, so only the array
            // itself is freed.
            const gchar** list = g_variant_get_strv(uris, &count);
            for (gsize i = 0; i < count; ++i) {
                gchar* name = g_filename_from_uri(list[i], nullptr, nullptr);
                // 128x32 in the normal size, which the workspace hands back as 96x24.
                cacheThumbnail(name, ThumbnailCache::Size::normal, {128, 32});
                g_free(name);
            }
            g_free(list);
            // A null destination broadcasts the signal to every listener on the bus.
            g_dbus_connection_emit_signal(connection, nullptr, path, interface, "Ready",
                                          g_variant_new("(u@as)", handle, uris), nullptr);
        } else if (self->behaviour_ == Behaviour::fails) {
            g_dbus_connection_emit_signal(
                connection, nullptr, path, interface, "Error",
                g_variant_new("(u@asis)", handle, uris, 1, "Unsupported type"), nullptr);
        }
        if (self->behaviour_ != Behaviour::hangs)
            g_dbus_connection_emit_signal(connection, nullptr, path, interface, "Finished",
                                          g_variant_new("(u)", handle), nullptr);
        g_variant_unref(uris);
    }

    Behaviour behaviour_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Written on the thumbnailer's thread and read from the test's, so these two are atomic.
    std::atomic<bool> owning_{false};
    std::atomic<int> dequeued_{0};
    // Only touched on the loop's thread.
    guint32 handles_ = 0;
};

// Walks through no bus, a bus with no thumbnailer, one that fails, one that never answers and one
// that works. Only the last gives a thumbnail.
TEST_F(FreedesktopWorkspaceTest, AsksTheDesktopsThumbnailerForOtherFiles) {
    const fs::path text = dir / "notes.odt";
    test::writeFile(text, "not an image");
    EXPECT_EQ(workspace->thumbnail(text, 2s), std::nullopt) << "no session bus";

    PrivateBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus.address()));
    // Replaced after the address is set, so the new workspace is built with this bus in the
    // environment.
    workspace = std::make_unique<FreedesktopWorkspace>();
    EXPECT_EQ(workspace->thumbnail(text, 2s), std::nullopt) << "no thumbnailer on the bus";

    {
        FakeThumbnailer failing(bus.address(), FakeThumbnailer::Behaviour::fails);
        ASSERT_TRUE(failing.owning());
        EXPECT_EQ(workspace->thumbnail(text, 2s), std::nullopt);
    }
    {
        FakeThumbnailer hanging(bus.address(), FakeThumbnailer::Behaviour::hangs);
        ASSERT_TRUE(hanging.owning());
        // A 200 ms limit lets the hanging request time out quickly.
        EXPECT_EQ(workspace->thumbnail(text, 200ms), std::nullopt);
        // The request that timed out must be withdrawn with one Dequeue within 5 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hanging.dequeued() == 1; }, 5000))
            << "a request given up on is withdrawn";
    }
    FakeThumbnailer thumbnailer(bus.address(), FakeThumbnailer::Behaviour::makes);
    ASSERT_TRUE(thumbnailer.owning());
    const auto png = workspace->thumbnail(text, 2s);
    ASSERT_TRUE(png);
    // The fake writes 128x32, and the workspace scales it to 96 on the long side: 96x24.
    EXPECT_EQ(decode(*png).size(), QSize(96, 24));
}

} // namespace
} // namespace hollowmere
