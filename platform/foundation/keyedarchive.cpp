/*
 * Turns a Value tree into bytes and back, and saves or loads those bytes as a file. Writer and
 * Reader mirror each other: both walk the tree recursively, one tag byte before each value, so a
 * change to one needs the same change in the other. Reader keeps a sticky failure flag, which lets
 * callers read several things and test once. Files go through encode and decode, so both paths
 * obey the same format checks.
 */
#include "platform/foundation/keyedarchive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace pf {

namespace {

const char kMagic[4] = {'Z', 'K', 'A', 'R'};
// The root has depth 0, so a value at depth 64 is still read and one at 65 is refused. This bounds
// the recursion, and so the stack, that an input can cause.
const int kMaxDepth = 64;

// The position in this list is the byte in the archive, from 0 for TagNull to 9 for TagDictionary.
// A new tag belongs at the end; one in the middle would renumber the rest and make existing
// archives unreadable.
enum Tag : uint8_t {
    TagNull,
    TagFalse,
    TagTrue,
    TagInteger,
    TagReal,
    TagText,
    TagData,
    TagDate,
    TagArray,
    TagDictionary
};

class Writer {
public:
    std::vector<uint8_t> out;

    void u8(uint8_t v) { out.push_back(v); }
    // Appends the lowest bytes of v, highest first: be(258, 2) appends 01 02.
    void be(uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void real(double d)
    {
        uint64_t bits;
        // Copies the bit pattern; reading the double through an integer pointer would break the
        // aliasing rules.
        std::memcpy(&bits, &d, sizeof bits);
        be(bits, 8);
    }
    void bytes(const void* p, size_t n)
    {
        be(n, 4);
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }

    // Writes the tag, then the content. Arrays and dictionaries call this again for each element,
    // after a count that tells the reader where to stop.
    void value(const Value& v)
    {
        switch (v.type()) {
        case Value::Type::Null: u8(TagNull); break;
        case Value::Type::Bool: u8(v.asBool() ? TagTrue : TagFalse); break;
        case Value::Type::Integer:
            u8(TagInteger);
            be(uint64_t(v.asInt()), 8);
            break;
        case Value::Type::Real:
            u8(TagReal);
            real(v.asReal());
            break;
        case Value::Type::String:
            u8(TagText);
            bytes(v.asString().data(), v.asString().size());
            break;
        case Value::Type::Data:
            u8(TagData);
            bytes(v.asData().data(), v.asData().size());
            break;
        case Value::Type::Date:
            u8(TagDate);
            real(v.asDate().seconds);
            break;
        case Value::Type::Array:
            u8(TagArray);
            be(v.asArray().size(), 4);
            for (const Value& e : v.asArray())
                value(e);
            break;
        case Value::Type::Dictionary:
            u8(TagDictionary);
            be(v.asDictionary().size(), 4);
            for (const auto& [key, e] : v.asDictionary()) {
                bytes(key.data(), key.size());
                value(e);
            }
            break;
        }
    }
};

// Every read checks what is left; the first failure sticks.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), left_(n) { }
    bool ok() const { return ok_; }
    size_t left() const { return left_; }

    // Hands out the next n bytes and moves past them, or gives null and marks the reader failed
    // without moving. The size is compared with what is left, so no pointer past the input is ever
    // formed. After a failure even a request for 0 bytes gives null.
    const uint8_t* take(size_t n)
    {
        if (!ok_ || n > left_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = p_;
        p_ += n;
        left_ -= n;
        return at;
    }
    // Gives 0 when the bytes are missing, which looks like a stored 0; callers must test ok_ or
    // let a later take fail.
    uint64_t be(int bytes)
    {
        const uint8_t* b = take(size_t(bytes));
        uint64_t v = 0;
        for (int i = 0; b && i < bytes; ++i)
            v = (v << 8) | b[i];
        return v;
    }
    double real()
    {
        const uint64_t bits = be(8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    bool text(std::string& s)
    {
        const size_t n = size_t(be(4));
        // The length is checked before anything is copied, so a huge one in a short input
        // allocates nothing.
        const uint8_t* b = take(n);
        if (b)
            s.assign(reinterpret_cast<const char*>(b), n);
        return b != nullptr;
    }
    // The assignment is also the result, so a caller can mark the failure and return false in one
    // step.
    bool fail() { return ok_ = false; }

    // Reads one value at the given depth. On false, v may already hold a half-read result, so it
    // must not be used.
    bool value(Value& v, int depth)
    {
        if (depth > kMaxDepth)
            return fail();
        const uint8_t* tag = take(1);
        if (!tag)
            return false;
        switch (*tag) {
        case TagNull: v = Value(); return true;
        case TagFalse: v = Value(false); return true;
        case TagTrue: v = Value(true); return true;
        case TagInteger: v = Value(int64_t(be(8))); return ok_;
        case TagReal: v = Value(real()); return ok_;
        case TagDate: v = Value(Date {real()}); return ok_;
        case TagText: {
            std::string s;
            if (!text(s))
                return false;
            v = Value(std::move(s));
            return true;
        }
        case TagData: {
            const size_t n = size_t(be(4));
            const uint8_t* b = take(n);
            if (!b)
                return false;
            v = Value(Value::Bytes(b, b + n));
            return true;
        }
        case TagArray: return array(v, depth);
        case TagDictionary: return dictionary(v, depth);
        default: return fail();
        }
    }

private:
    bool array(Value& v, int depth)
    {
        const uint64_t count = be(4);
        // Each element takes at least one byte: refuse counts the input cannot hold.
        if (!ok_ || count > left_)
            return fail();
        Value::Array a;
        // The count is no larger than the bytes left, which keeps this allocation in proportion to
        // the input.
        a.reserve(size_t(count));
        for (uint64_t i = 0; i < count; ++i) {
            // The element is read in place, inside the array, which saves a move.
            a.emplace_back();
            if (!value(a.back(), depth + 1))
                return false;
        }
        v = Value(std::move(a));
        return true;
    }

    bool dictionary(Value& v, int depth)
    {
        const uint64_t count = be(4);
        // An entry needs at least five bytes, four for the key's length and one for the tag. This
        // test only stops absurd counts early; the reads in the loop catch the rest.
        if (!ok_ || count > left_)
            return fail();
        Value::Dictionary d;
        for (uint64_t i = 0; i < count; ++i) {
            std::string key;
            Value e;
            if (!text(key) || !value(e, depth + 1))
                return false;
            // emplace leaves an existing key alone and reports false, which is how a duplicate is
            // noticed.
            if (!d.emplace(std::move(key), std::move(e)).second)
                return fail();
        }
        v = Value(std::move(d));
        return true;
    }

    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> KeyedArchive::encode(const Value& root)
{
    Writer w;
    w.out.assign(kMagic, kMagic + 4);
    w.be(kVersion, 2);
    w.value(root);
    return std::move(w.out);
}

bool KeyedArchive::decode(const std::vector<uint8_t>& bytes, Value& root)
{
    Reader r(bytes.data(), bytes.size());
    const uint8_t* magic = r.take(4);
    if (!magic || std::memcmp(magic, kMagic, 4) != 0)
        return false;
    if (r.be(2) != kVersion || !r.ok())
        return false;
    // Decoded into a local value, so root keeps its old content when anything fails, trailing
    // bytes included.
    Value v;
    if (!r.value(v, 0) || r.left() != 0)
        return false;
    root = std::move(v);
    return true;
}

bool KeyedArchive::writeFile(const std::string& path, const Value& root)
{
    const std::vector<uint8_t> bytes = encode(root);
    // A temporary name of its own, so two threads saving the same file
    // never write into one another's half.
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the X's in place, so tmp then holds the real name. It lies beside the
    // target, which keeps the rename within one folder. The file is created for its owner only,
    // and the target takes on that mode.
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return false;
    FILE* f = fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open, so it is closed here; after a success fclose
    // does that.
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes the buffer, so a full disk may show only here. It runs after a short write
    // too, to free the stream.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool KeyedArchive::readFile(const std::string& path, Value& root)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    // fread gives 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the close.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed && decode(bytes, root);
}

}  // namespace pf
