// Uses each library of the Windows tool chain once and checks the result:
//   smoke.exe SCREENSHOT.png
// Qt Widgets through the `windows` platform plug-in (a window shown, grabbed and saved), the
// JPEG plug-in, GBK through QTextCodec, Qt SQL with the SQLite driver, libcrypto's SHA-256 and
// Ed25519, zlib and libdeflate. Prints one line per check; the exit code counts the failures.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#ifdef SMOKE_WEBSOCKETS
#include <QWebSocket>
#endif

#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int failures = 0;

// Prints one line per check and flushes at once, so the lines already printed still show if a
// later check crashes; each failure adds one to the count.
void check(bool ok, const char* what, const QString& detail = QString())
{
    std::printf("smoke: %s: %s%s%s\n", ok ? "ok" : "FAILED", what, detail.isEmpty() ? "" : " - ",
                detail.toUtf8().constData());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Turns size raw bytes into lowercase hex, two characters per byte.
QString hex(const unsigned char* data, size_t size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), int(size)).toHex());
}

// The red palette only shows because autoFillBackground is set, and the label sits at the bottom,
// so the sampled pixel (5, 5) should show the exact palette colour.
void checkWindow(const QString& screenshot)
{
    QWidget window;
    window.setObjectName("smokeWindow");
    window.setFixedSize(240, 120);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 40));
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QString::fromUtf8("Windows 工具链"), &window);
    layout->addWidget(label, 0, Qt::AlignBottom);
    window.show();
    // Runs the pending show and layout events so the window has a platform surface before it is
    // grabbed.
    QApplication::processEvents();
    const QImage grabbed = window.grab().toImage();
    const QColor corner = grabbed.pixelColor(5, 5);
    check(QGuiApplication::platformName() == "windows", "platform plug-in", QGuiApplication::platformName());
    check(grabbed.size() == QSize(240, 120) && corner == QColor(200, 30, 40), "window grabbed",
          QString("%1x%2, corner %3").arg(grabbed.width()).arg(grabbed.height()).arg(corner.name()));
    // The screenshot goes through the PNG writer to the path given on the command line.
    check(grabbed.save(screenshot, "PNG"), "PNG written", screenshot);

    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    // Encodes into an in-memory buffer. JPEG is lossy, so only the decoded size is compared, never
    // pixels; the detail lists the loaded image formats to help when this fails.
    const bool written = QImageWriter(&jpeg, "jpeg").write(grabbed);
    jpeg.close();
    QImage decoded;
    decoded.loadFromData(jpeg.data(), "JPEG");
    check(written && decoded.size() == grabbed.size(), "JPEG plug-in",
          QImageReader::supportedImageFormats().join(' '));
}

void checkCodec()
{
    // codecForName returns null when GBK is unavailable, so every later use is guarded by gbk.
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    const QString text = QString::fromUtf8("中文");
    const QByteArray encoded = gbk ? gbk->fromUnicode(text) : QByteArray();
    check(gbk && encoded == QByteArray("\xd6\xd0\xce\xc4") && gbk->toUnicode(encoded) == text,
          "GBK round trip", QString::fromLatin1(encoded.toHex()));
}

void checkSql()
{
    // A named connection keeps the default connection untouched, and ":memory:" means no file is
    // created or left behind.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "smoke");
    db.setDatabaseName(":memory:");
    bool ok = db.open();
    QSqlQuery query(db);
    // The && chain stops at the first failing step; next() moves onto the single inserted row,
    // whose text must come back unchanged.
    ok = ok && query.exec("CREATE TABLE t (v TEXT)") &&
         query.exec(QString::fromUtf8("INSERT INTO t VALUES ('角色')")) &&
         query.exec("SELECT v, sqlite_version() FROM t") && query.next();
    check(ok && query.value(0).toString() == QString::fromUtf8("角色"), "Qt SQL with SQLite",
          ok ? "SQLite " + query.value(1).toString() : db.lastError().text());
}

void checkCrypto()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // On success length becomes 32; if the call fails it stays 0, hex gives an empty string and
    // the comparison fails.
    EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr);
    check(hex(digest, length) == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "libcrypto SHA-256");

    // A fresh key is made on each run, so the signature differs every run and only its
    // verification is tested.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const unsigned char message[] = "pc/jscs/1.zip";
    unsigned char signature[64];
    // Passes the buffer size in; EVP_DigestSign replaces it with the signature's length.
    size_t signatureLength = sizeof signature;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // sizeof message counts the terminating NUL, so 14 bytes are signed and verified.
    bool signedOk = key && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, signature, &signatureLength, message, sizeof message) == 1;
    // Uses a new context per call and the signature captured by reference.
    auto verifies = [&](const unsigned char* data, size_t size) {
        EVP_MD_CTX* v = EVP_MD_CTX_new();
        const bool ok = EVP_DigestVerifyInit(v, nullptr, nullptr, nullptr, key) == 1 &&
                        EVP_DigestVerify(v, signature, signatureLength, data, size) == 1;
        EVP_MD_CTX_free(v);
        return ok;
    };
    unsigned char altered[sizeof message];
    std::memcpy(altered, message, sizeof message);
    // Flips one bit, so a verifier working correctly must reject the copy.
    altered[0] ^= 1;
    check(signedOk && verifies(message, sizeof message) && !verifies(altered, sizeof altered),
          "libcrypto Ed25519 sign, verify, reject an altered message");
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
}

void checkCompression()
{
    // The input is 10 bytes times 1000, so 10000 highly repetitive bytes that compress well.
    const QByteArray input = QByteArray("game data ").repeated(1000);
    // compressBound is the worst case; compress then lowers packedSize to the bytes actually
    // written.
    uLongf packedSize = compressBound(uLong(input.size()));
    std::vector<Bytef> packed(packedSize);
    std::vector<Bytef> unpacked(size_t(input.size()));
    // Goes in as the buffer's capacity and comes back as the decompressed length.
    uLongf unpackedSize = uLongf(unpacked.size());
    bool ok = compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(input.data()),
                       uLong(input.size())) == Z_OK &&
              uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize) == Z_OK &&
              unpackedSize == uLongf(input.size()) &&
              std::memcmp(unpacked.data(), input.data(), unpackedSize) == 0;
    check(ok, "zlib round trip",
          QString("%1 -> %2 bytes, zlib %3").arg(input.size()).arg(packedSize).arg(zlibVersion()));

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<char> deflated(libdeflate_deflate_compress_bound(compressor, size_t(input.size())));
    // A result of 0 means the output did not fit, hence the deflatedSize > 0 test below.
    const size_t deflatedSize = libdeflate_deflate_compress(compressor, input.data(), size_t(input.size()),
                                                            deflated.data(), deflated.size());
    std::vector<char> inflated(size_t(input.size()));
    size_t inflatedSize = 0;
    ok = deflatedSize > 0 &&
         libdeflate_deflate_decompress(decompressor, deflated.data(), deflatedSize, inflated.data(),
                                       inflated.size(), &inflatedSize) == LIBDEFLATE_SUCCESS &&
         inflatedSize == size_t(input.size()) &&
         std::memcmp(inflated.data(), input.data(), inflatedSize) == 0;
    check(ok, "libdeflate round trip", QString("%1 -> %2 bytes").arg(input.size()).arg(deflatedSize));
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication must exist before any widget or platformName call.
    QApplication app(argc, argv);
    // Falls back to smoke.png when no path is given.
    const QString screenshot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("smoke.png");
    checkWindow(screenshot);
    checkCodec();
    checkSql();
    checkCrypto();
    checkCompression();
#ifdef SMOKE_WEBSOCKETS
    QWebSocket socket;
    // Constructing the socket and reading its state is enough to prove the module links.
    check(socket.state() == QAbstractSocket::UnconnectedState, "Qt WebSockets linked");
#endif
    std::printf("smoke: %d failure(s)\n", failures);
    // The exit code is the failure count, so 0 means every check passed.
    return failures;
}
