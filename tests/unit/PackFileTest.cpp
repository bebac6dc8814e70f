/*
 * Checks File::open against pack files named demo.dat that each test builds byte by byte, together
 * with the FileCursor reader. A pack has a four-byte tag, a little-endian directory offset and
 * length, the entry bytes, and then 64-byte directory records. Names prefixed "zlib:" are looked
 * up without the prefix and inflated. Each pack test holds a TempDir while it writes and opens
 * demo.dat. open_result turns every outcome, content or exception, into one string, so a single
 * EXPECT_EQ checks either.
 */
#include "Exception.h"
#include "File.h"
#include "FileCursor.h"
#include "PackWriter.h"
#include "TempDir.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

std::string content(File* file)
{
    // Copies exactly get_size bytes rather than stopping at a NUL, so entries holding NULs compare
    // whole.
    return std::string(static_cast<const char*>(file->get_data()), file->get_size());
}

// Opens name; returns the content, or "<class>: <message>" on failure.
std::string open_result(const char* name)
{
    try {
        // Handlers are tried in order, so a class listed later catches only what the earlier
        // handlers let through; the prefix shows which handler caught it.
        std::unique_ptr<File> file(File::open(name));
        return content(file.get());
    } catch (FileNotFoundException* e) {
        return std::string("FileNotFound: ") + e->get_message();
    } catch (FatalException* e) {
        return std::string("Fatal: ") + e->get_message();
    } catch (Exception* e) {
        return std::string("Exception: ") + e->get_message();
    }
}

std::string entry_record(const std::string& name, unsigned offset, unsigned length)
{
    // The name field is 56 bytes, NUL-padded and cut at 56; a 56-character name keeps no
    // terminator. Offset and length follow, so "data/a" gives 6 + 50 + 4 + 4 = 64 bytes.
    std::string record(56, '\0');
    record.replace(0, std::min<size_t>(name.size(), 56), name.substr(0, 56));
    return record + little_endian32(offset) + little_endian32(length);
}

// The 79-byte pack: one entry 'data/a' holding 'abc'.
std::string tiny_pack()
{
    // Tag 4 + offset 4 + length 4 puts "abc" at bytes 12 to 14 and the 64-byte directory at 15, so
    // 15 + 64 = 79; the entry points at offset 12, length 3.
    return "PACK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 12, 3);
}

} // namespace

TEST(PakFile, TheSeventyNineBytePack)
{
    TempDir dir;
    ASSERT_EQ(79u, tiny_pack().size());
    write_file("demo.dat", tiny_pack());
    // The plain name "a" finds the entry stored as "data/a".
    EXPECT_EQ("abc", open_result("a"));
    EXPECT_EQ("FileNotFound: b not found", open_result("b"));
}

TEST(PakFile, MissingPackOrEntry)
{
    TempDir dir;
    EXPECT_EQ("FileNotFound: demo.xml not found", open_result("demo.xml"));
    write_pack("demo.dat", { { "music.ogg.txt", "x" } });
    // Matching is exact, so "music.ogg.txt" does not answer "music.ogg"; the message names the
    // lookup without its "zlib:" prefix.
    EXPECT_EQ("FileNotFound: music.ogg not found", open_result("zlib:music.ogg"));
    std::string long_name(300, 'n');
    // A name longer than the 56-byte field still fails cleanly and is reported in full.
    EXPECT_EQ("FileNotFound: " + long_name + " not found", open_result(long_name.c_str()));
}

TEST(PakFile, DirectoryRules)
{
    TempDir dir;
    // Directory length 100 holds one entry; 0 holds none.
    write_file("demo.dat", "PACK" + little_endian32(15) + little_endian32(100) + "abc"
                               + entry_record("data/a", 12, 3) + std::string(36, 'z'));
    // 100 is not a multiple of 64, so one whole record is read and the 36 trailing bytes are
    // ignored.
    EXPECT_EQ("abc", open_result("a"));
    write_file("demo.dat", "PACK" + little_endian32(15) + little_endian32(0) + "abc" + entry_record("data/a", 12, 3));
    EXPECT_EQ("FileNotFound: a not found", open_result("a"));

    // A 56-character name without NUL matches its first 55 characters;
    // the first of two equal names wins; an empty entry is a file of size 0.
    std::string name55 = "data/" + std::string(50, 'q');
    // The first name is 56 characters long, so "X" falls outside the 55 that count. The two
    // "data/a" records differ, and the first one (offset 13, length 2) must give "bc".
    std::string directory = entry_record(name55 + "X", 12, 3) + entry_record("data/a", 13, 2)
        + entry_record("data/a", 12, 3) + entry_record("data/empty", 12, 0);
    write_file("demo.dat", "PACK" + little_endian32(15) + little_endian32(unsigned(directory.size())) + "abc" + directory);
    EXPECT_EQ("abc", open_result(std::string(50, 'q').c_str()));
    EXPECT_EQ("bc", open_result("a"));
    EXPECT_EQ("", open_result("empty"));
    // The tag is compared without regard to case, while "PACX" in the next test is refused.
    write_file("demo.dat", "pAcK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 12, 3));
    EXPECT_EQ("abc", open_result("a"));
}

TEST(PakFile, DamagedPacks)
{
    TempDir dir;
    // In order: a header without a directory length; a wrong tag; a directory offset past the end;
    // a directory claiming 128 bytes where 64 exist; an entry offset past the end; an entry length
    // past the end; a length of 2^31; and an offset and length that both sit near 2^32.
    struct Case {
        std::string pack;
        std::string result;
    } cases[] = {
        { "PACK" + little_endian32(12), "Fatal: demo.dat is not a valid pakfile" },
        { "PACX" + little_endian32(12) + little_endian32(0), "Fatal: demo.dat is not a valid pakfile" },
        { "PACK" + little_endian32(1000) + little_endian32(64), "Fatal: demo.dat is truncated" },
        { "PACK" + little_endian32(12) + little_endian32(128) + entry_record("data/x", 0, 1),
          "Fatal: demo.dat is truncated" },
        { "PACK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 5000, 3),
          "Fatal: pakfile truncated!" },
        { "PACK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 12, 100),
          std::string("Fatal: Error on read(): ") + std::strerror(EIO) },
        { "PACK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 12, 0x80000000u),
          "Fatal: Out of memory!" },
        { "PACK" + little_endian32(15) + little_endian32(64) + "abc" + entry_record("data/a", 0xFFFFFFF0u, 0xFFFFFFF0u),
          "Fatal: Out of memory!" },
    };
    for (const Case& c : cases) {
        write_file("demo.dat", c.pack);
        EXPECT_EQ(c.result, open_result("a"));
    }
}

TEST(ZFile, InflatesPackedEntriesAndRefusesBadOnes)
{
    TempDir dir;
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = char('a' + i % 26);
    // A packed entry is a four-byte little-endian size followed by a zlib stream, as the "huge"
    // and "garbage" entries show by building that size by hand.
    write_pack("demo.dat", {
        { "abc", zlib_pack("abc") },
        { "short", zlib_pack("abc", 2) },
        { "long", zlib_pack("abc", 6) },
        { "ab", zlib_pack("ab") },
        { "zlib:a", "plain" },
        { "xy", zlib_pack(zlib_pack("twice")) },
        { "zlib:x", zlib_pack("once") },
        { "big", zlib_pack(big) },
        { "tiny", "ab" },
        { "huge", little_endian32(0x80000000u) + "xx" },
        // Beyond what a show can use (256 MiB), however well it inflates.
        { "too big", zlib_pack("abc", (256u << 20) + 1) },
        { "garbage", little_endian32(10) + "not zlib" },
    });
    // The second argument to zlib_pack sets the stated size: 2 is too short and fails, while 6 is
    // longer than "abc" and pads with NULs.
    EXPECT_EQ("abc", open_result("zlib:abc"));
    EXPECT_EQ("Fatal: zlib: (null)", open_result("zlib:short"));
    EXPECT_EQ(std::string("abc\0\0\0", 6), open_result("zlib:long"));
    EXPECT_EQ("ab", open_result("zlib:ab"));
    EXPECT_EQ("plain", open_result("zlib:a"));
    // Each prefix inflates once more, so the twice-packed entry needs two prefixes.
    EXPECT_EQ("twice", open_result("zlib:zlib:xy"));
    // The rest "zlib:x" is too short for a prefix: it is the plain name.
    EXPECT_EQ("once", open_result("zlib:zlib:x"));
    EXPECT_EQ(big, open_result("zlib:big"));
    // The prefix is case-sensitive; "ZLIB:" is part of the name.
    EXPECT_EQ("FileNotFound: ZLIB:abc not found", open_result("ZLIB:abc"));
    // "ab" is shorter than the four-byte size field.
    EXPECT_EQ("Fatal: zlib: packed entry too short", open_result("zlib:tiny"));
    EXPECT_EQ("Fatal: Out of memory!", open_result("zlib:huge"));
    EXPECT_EQ("Fatal: Out of memory!", open_result("zlib:too big"));
    EXPECT_EQ("Fatal: zlib: incorrect header check", open_result("zlib:garbage"));

    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "zlib:";
    // 100000 nested prefixes are all peeled off, and the result is the ordinary not-found message
    // for the bare name.
    EXPECT_EQ("FileNotFound: abcd not found", open_result((deep + "abcd").c_str()));
}

namespace {

// Serves a string as a File so that FileCursor can be tested without a pack.
class MemoryFile : public File {
public:
    explicit MemoryFile(std::string bytes) : bytes(std::move(bytes)) {}
    const void* get_data() override { return bytes.data(); }
    int get_size() override { return int(bytes.size()); }

private:
    std::string bytes;
};

} // namespace

TEST(FileCursor, ReadsWholeItemsAndSeeksWithinTheFile)
{
    FileCursor cursor(new MemoryFile("0123456789"));
    char buffer[16] = {};
    EXPECT_EQ(0, cursor.seek(8, 0));
    // read counts whole items as fread does: 4-byte items with 2 bytes left return 0, and the
    // position stays at 8.
    EXPECT_EQ(0, cursor.read(buffer, 4, 1));
    EXPECT_EQ(8, cursor.tell());
    EXPECT_EQ(2, cursor.read(buffer, 1, 5));
    EXPECT_EQ("89", std::string(buffer, 2));
    // An item size of zero or below reads nothing.
    EXPECT_EQ(0, cursor.read(buffer, 0, 5));
    EXPECT_EQ(0, cursor.read(buffer, -4, 5));

    EXPECT_EQ(0, cursor.seek(0, 0));
    // From 0, 4 × 3 bytes fit only 2 whole items, which are 8 bytes and leave the position at 8.
    EXPECT_EQ(2, cursor.read(buffer, 4, 3));
    EXPECT_EQ("01234567", std::string(buffer, 8));
    EXPECT_EQ(0, cursor.seek(-3, 1));
    EXPECT_EQ(5, cursor.tell());
    EXPECT_EQ(0, cursor.seek(0, 2));
    EXPECT_EQ(10, cursor.tell());
    // Whence 0, 1 and 2 count from the start, the current position and the end. Targets outside 0
    // to 10, an unknown whence and offsets beyond 32 bits return -1 and leave the position at 10.
    EXPECT_EQ(-1, cursor.seek(1, 2));
    EXPECT_EQ(-1, cursor.seek(-11, 1));
    EXPECT_EQ(-1, cursor.seek(0, 3));
    EXPECT_EQ(-1, cursor.seek(0x100000000LL, 0));
    EXPECT_EQ(-1, cursor.seek(-0x7FFFFFFFFFFFFFFFLL, 1));
    EXPECT_EQ(10, cursor.tell());
    // 0x7FFFFFFF × 2 overflows an int byte count, and the call must still read 0 items.
    EXPECT_EQ(0, cursor.read(buffer, 0x7FFFFFFF, 2));
}

TEST(PakFile, EntryBytesArriveUnchanged)
{
    // Line ends, end-of-file marks and NULs pass through as they are: the
    // pack is read in binary mode on every platform.
    TempDir dir;
    // The explicit length 10 keeps the embedded NUL and the bytes after it.
    std::string bytes("a\r\nb\nc\x1A" "d\0e\r", 10);
    write_pack("demo.dat", { { "raw.bin", bytes } });
    EXPECT_EQ(bytes, open_result("raw.bin"));
}
