// Byte streams: typed little-endian reads and writes over memory buffers and virtual-file-system files.
#include "datastream.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <physfs.h>

// BaseStream: the virtual operations of a stream that has no bytes.

bool BaseStream::read(void*, size_t)
{
    return false;
}

bool BaseStream::write(const void*, size_t)
{
    return false;
}

size_t BaseStream::get_size()
{
    return 0;
}

size_t BaseStream::tell()
{
    return 0;
}

void BaseStream::seek(size_t)
{ }

bool BaseStream::at_end()
{
    // Built only on the virtual tell and get_size, so every stream type answers it through its own
    // position and size.
    return tell() >= get_size();
}

uint8_t BaseStream::peek(size_t position)
{
    // Works through the virtual seek and read and puts the position back afterwards, so any
    // clamping done by the stream's own seek applies to both moves.
    size_t old = tell();
    seek(position);
    uint8_t value = 0;
    if (!read(&value, 1))
        value = 0;
    seek(old);
    return value;
}

bool BaseStream::read(std::string& str, size_t n)
{
    // A length taken from a file or packet must not allocate more than the
    // stream can still deliver.
    size_t size = get_size();
    size_t position = tell();
    // Written as n > size - position rather than position + n > size, so a huge n cannot wrap
    // around. Example: size 10, position 4, n 7 gives 7 > 6, so the string is cleared and nothing
    // is allocated.
    if (position > size || n > size - position) {
        str.clear();
        return false;
    }
    str.resize(n);
    // An empty string has no byte to point at, so the zero-byte read only reports whether the
    // position is still valid.
    if (n == 0)
        return read(nullptr, 0);
    return read(&str[0], n);
}

bool BaseStream::read(std::string& str)
{
    size_t size = get_size();
    size_t position = tell();
    // A position past the end reads as an empty remainder.
    return read(str, position < size ? size - position : 0);
}

// Integers are assembled byte by byte so the encoding is little-endian on any host.
static uint32_t read_le(BaseStream& stream, size_t n)
{
    // Zeroed so that a failed read yields 0, whatever part of the bytes a stream may have
    // consumed.
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!stream.read(bytes, n))
        return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

static bool write_le(BaseStream& stream, uint32_t value, size_t n)
{
    uint8_t bytes[4];
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return stream.write(bytes, n);
}

int8_t BaseStream::read_int8()
{
    // The narrowing conversion wraps, so byte FF reads as -1.
    return int8_t(read_le(*this, 1));
}

uint8_t BaseStream::read_uint8()
{
    return uint8_t(read_le(*this, 1));
}

int16_t BaseStream::read_int16()
{
    return int16_t(read_le(*this, 2));
}

uint16_t BaseStream::read_uint16()
{
    return uint16_t(read_le(*this, 2));
}

int32_t BaseStream::read_int32()
{
    return int32_t(read_le(*this, 4));
}

uint32_t BaseStream::read_uint32()
{
    return read_le(*this, 4);
}

float BaseStream::read_float()
{
    uint32_t bits = read_le(*this, 4);
    float value;
    // memcpy moves the bit pattern into the float without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void BaseStream::read_vec3(glm::vec3& v)
{
    v.x = read_float();
    v.y = read_float();
    v.z = read_float();
}

void BaseStream::read_quat(glm::quat& q)
{
    q.x = read_float();
    q.y = read_float();
    q.z = read_float();
    q.w = read_float();
}

void BaseStream::read_string(std::string& str)
{
    size_t start = tell();
    size_t n = 0;
    bool terminated = false;
    for (;;) {
        uint8_t c;
        if (!read(&c, 1) || c == 0) {
            terminated = true;
            break;
        }
        ++n;
        // Stops on the last byte, so an unterminated string ends without a failed read.
        if (tell() >= get_size())
            break;
    }
    // The first pass only measures. Rereading through read(str, n) lets that function's length
    // check bound the allocation, and the final seek steps over the terminator.
    seek(start);
    read(str, n);
    if (terminated)
        seek(start + n + 1);
}

bool BaseStream::write(const std::string& str)
{
    return write(str.data(), str.size());
}

bool BaseStream::write_int8(int8_t value)
{
    return write_le(*this, uint8_t(value), 1);
}

bool BaseStream::write_uint8(uint8_t value)
{
    return write_le(*this, value, 1);
}

bool BaseStream::write_int16(int16_t value)
{
    return write_le(*this, uint16_t(value), 2);
}

bool BaseStream::write_uint16(uint16_t value)
{
    return write_le(*this, value, 2);
}

bool BaseStream::write_int32(int32_t value)
{
    return write_le(*this, uint32_t(value), 4);
}

bool BaseStream::write_uint32(uint32_t value)
{
    return write_le(*this, value, 4);
}

bool BaseStream::write_float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return write_le(*this, bits, 4);
}

bool BaseStream::write_vec3(const glm::vec3& v)
{
    bool ok = write_float(v.x);
    // The call comes before && ok so a failed x still lets y and z be written; reversing the
    // operands would short-circuit and skip them.
    ok = write_float(v.y) && ok;
    ok = write_float(v.z) && ok;
    return ok;
}

bool BaseStream::write_quat(const glm::quat& q)
{
    bool ok = write_float(q.x);
    ok = write_float(q.y) && ok;
    ok = write_float(q.z) && ok;
    ok = write_float(q.w) && ok;
    return ok;
}

bool BaseStream::write_string(const std::string& str)
{
    bool ok = write(str);
    // The terminator is written even when the body failed, and the result reports either failure.
    return write_uint8(0) && ok;
}

// DataStream

DataStream::DataStream(void* buffer, size_t size)
    : data(static_cast<char*>(buffer)), size(size), pos(0), owned(false)
{ }

DataStream::DataStream() : data(nullptr), size(0), pos(0), owned(true)
{ }

DataStream::~DataStream()
{
    // Only the growable buffer belongs to the stream; a caller's buffer is left alone.
    if (owned)
        std::free(data);
}

bool DataStream::read(void* dst, size_t n)
{
    // Also guards a growable buffer: nothing past the written bytes is handed out.
    if (n > size || pos > size - n)
        return false;
    // Skipped for n == 0 because dst may be null, as in the zero-length string read.
    if (n > 0)
        std::memcpy(dst, data + pos, n);
    pos += n;
    return true;
}

bool DataStream::write(const void* src, size_t n)
{
    if (!ensure_size(n))
        return false;
    if (n > 0)
        std::memcpy(data + pos, src, n);
    pos += n;
    return true;
}

size_t DataStream::get_size()
{
    return size;
}

size_t DataStream::tell()
{
    return pos;
}

void DataStream::seek(size_t p)
{
    // Example: with size 10, both seek(10) and seek(20) leave pos at 9.
    if (p < size)
        pos = p;
    else
        pos = size > 0 ? size - 1 : 0;
}

bool DataStream::ensure_size(size_t n)
{
    // Same wrap-free form as the read check: room exists when pos + n <= size.
    if (n <= size && pos <= size - n)
        return true;
    // A fixed buffer cannot grow, and pos + n must not overflow before it is allocated.
    if (!owned || n > SIZE_MAX - pos)
        return false;
    // Exact size, no spare capacity: outgoing packets are a few dozen bytes.
    size_t new_size = pos + n;
    // realloc of a null pointer allocates, so the first write on an empty growable stream works.
    // Example: pos 5, size 8, n 6 grows the buffer to 11.
    void* grown = std::realloc(data, new_size);
    if (grown == nullptr)
        return false;
    data = static_cast<char*>(grown);
    size = new_size;
    return true;
}

// FileStream

FileStream::FileStream(PHYSFS_File* file) : file(file)
{ }

bool FileStream::read(void* dst, size_t n)
{
    if (file == nullptr)
        return false;
    PHYSFS_sint64 got = PHYSFS_readBytes(file, dst, PHYSFS_uint64(n));
    // A short read counts as failure, just like an error.
    return got >= 0 && PHYSFS_uint64(got) == PHYSFS_uint64(n);
}

bool FileStream::write(const void* src, size_t n)
{
    if (file == nullptr) {
        // write_failed is never cleared, so one failure anywhere in a save shows at the end.
        write_failed = true;
        return false;
    }
    PHYSFS_sint64 put = PHYSFS_writeBytes(file, src, PHYSFS_uint64(n));
    if (put < 0 || PHYSFS_uint64(put) != PHYSFS_uint64(n)) {
        write_failed = true;
        return false;
    }
    return true;
}

size_t FileStream::get_size()
{
    if (file == nullptr)
        return 0;
    PHYSFS_sint64 length = PHYSFS_fileLength(file);
    // A length PhysFS cannot report is treated as an empty file.
    return length < 0 ? 0 : size_t(length);
}

size_t FileStream::tell()
{
    if (file == nullptr)
        return 0;
    PHYSFS_sint64 position = PHYSFS_tell(file);
    return position < 0 ? 0 : size_t(position);
}

void FileStream::seek(size_t pos)
{
    if (file != nullptr)
        PHYSFS_seek(file, PHYSFS_uint64(pos));
}

bool FileStream::get_write_failed() const
{
    return write_failed;
}

int string_to_int(const std::string& text, int fallback)
{
    std::istringstream input(text);
    int value;
    // Fails on text with no leading int or an out-of-range value. Example: "12abc" gives 12, "abc"
    // gives fallback.
    if (!(input >> value))
        return fallback;
    return value;
}

uint32_t decode_utf8(const std::string& text, size_t& pos)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;
    // The well-formed sequences: the lead byte fixes the length and the range
    // of the second byte (which rules out overlong forms, surrogates and code
    // points above U+10FFFF); every further byte is 80 to BF.
    int extra;
    // low and high bound only the second byte; they are reset to 80–BF after it. Example: E0 80 80
    // is an overlong form and fails because E0 needs A0–BF; ED caps at 9F to exclude surrogates;
    // F0 and F4 do the same for overlong forms and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return REPLACEMENT_CHARACTER;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size())
            return REPLACEMENT_CHARACTER;
        unsigned char next = byte(pos);
        // pos is not advanced past the offending byte, so it begins the next character. Example:
        // E4 B8 41 gives the replacement character and leaves pos on 41.
        if (next < low || next > high)
            return REPLACEMENT_CHARACTER;
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (next & 0x3Fu);
        ++pos;
        low = 0x80;
        high = 0xBF;
    }
    return code;
}

void append_utf8(std::string& out, uint32_t code)
{
    // The length is chosen by the code point's range. Example: 0x20AC becomes E2 82 AC.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool is_control_character(uint32_t code)
{
    // 00–1F is C0, 7F is DEL, and 80–9F is C1.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

std::string clean_text(const std::string& text, size_t max_bytes)
{
    std::string out;
    std::string one;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t code = decode_utf8(text, pos);
        one.clear();
        // Each character is encoded on its own first so the limit drops whole characters, and a
        // replaced byte counts as its three-byte encoding. Example: max_bytes 4 and "ab\x01" give
        // "ab", since 2 + 3 > 4.
        append_utf8(one, is_control_character(code) ? REPLACEMENT_CHARACTER : code);
        if (out.size() + one.size() > max_bytes)
            break;
        out += one;
    }
    return out;
}

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        uint32_t code = decode_utf8(text, pos);
        // '?' is one byte while the replaced sequence may be longer, so reserve is only an
        // estimate.
        append_utf8(out, is_control_character(code) ? uint32_t('?') : code);
    }
    return out;
}
