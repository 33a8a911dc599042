// Byte streams: typed little-endian reads and writes over memory buffers and virtual-file-system files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

struct PHYSFS_File;

// Encoding shared by the wire and the binary files: little-endian integers and
// IEEE floats, vec3 = x, y, z, quat = x, y, z, w, strings ended by one 0 byte.
// Typed readers return 0 (or "") when their bytes are missing, so a short
// packet reads its missing fields as zero.
class BaseStream
{
public:
    virtual ~BaseStream() = default;

    // Copies the next n bytes and advances; false when they cannot all be read.
    virtual bool read(void* dst, size_t n);
    // Stores n bytes at the position and advances; false when not all of them
    // were stored (a dropped or short write).
    virtual bool write(const void* src, size_t n);
    virtual size_t get_size();
    virtual size_t tell();
    virtual void seek(size_t pos);

    bool at_end();
    // The byte at an absolute position, leaving the position where it was; 0
    // when it cannot be read.
    uint8_t peek(size_t pos);

    // Raw strings: exactly n bytes (false and "" when fewer are left, without
    // allocating n), or everything up to the end of the stream.
    bool read(std::string& str, size_t n);
    bool read(std::string& str);

    int8_t read_int8();
    uint8_t read_uint8();
    int16_t read_int16();
    uint16_t read_uint16();
    int32_t read_int32();
    uint32_t read_uint32();
    float read_float();
    void read_vec3(glm::vec3& v);
    void read_quat(glm::quat& q);
    // A 0-terminated string; one that runs to the end of the stream is taken whole.
    void read_string(std::string& str);

    // Raw string: the bytes without terminator.
    bool write(const std::string& str);
    bool write_int8(int8_t value);
    bool write_uint8(uint8_t value);
    bool write_int16(int16_t value);
    bool write_uint16(uint16_t value);
    bool write_int32(int32_t value);
    bool write_uint32(uint32_t value);
    bool write_float(float value);
    bool write_vec3(const glm::vec3& v);
    bool write_quat(const glm::quat& q);
    bool write_string(const std::string& str);
};

// A stream over memory: either a caller's fixed buffer (never grows, never
// freed here) or a growable buffer that the stream allocates and frees.
class DataStream : public BaseStream
{
public:
    char* data;
    size_t size;
    size_t pos;
    bool owned;

    // Wraps a caller's buffer of size bytes; the caller keeps it alive.
    DataStream(void* buffer, size_t size);
    // An empty growable buffer.
    DataStream();
    ~DataStream() override;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    using BaseStream::read;
    using BaseStream::write;
    bool read(void* dst, size_t n) override;
    bool write(const void* src, size_t n) override;
    size_t get_size() override;
    size_t tell() override;
    // Clamps to the last byte (size - 1), never to the end; an empty stream stays at 0.
    void seek(size_t p) override;

    // Makes room for n bytes at the position; false on a fixed buffer that is
    // too short or when the allocation fails.
    bool ensure_size(size_t n);
};

// A stream over an open PhysFS file. The stream never closes the file: whoever
// opened it closes it. Write failures are remembered so that a save can check
// once at the end whether every byte reached the file.
class FileStream : public BaseStream
{
public:
    PHYSFS_File* file;

    explicit FileStream(PHYSFS_File* file);

    using BaseStream::read;
    using BaseStream::write;
    bool read(void* dst, size_t n) override;
    bool write(const void* src, size_t n) override;
    size_t get_size() override;
    size_t tell() override;
    void seek(size_t pos) override;

    // True once any write on this stream was short or failed.
    bool get_write_failed() const;

private:
    bool write_failed = false;
};

// Text from a peer or a file is bytes, not UTF-8. These turn it into valid
// UTF-8 by one rule, so the server, its console and the client's text drawing
// agree on what a byte string says.
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The character that starts at byte pos of text (pos < text.size()): its code
// point, with pos moved past it. An invalid or cut-off sequence (a stray or
// impossible byte, an overlong form, a surrogate, a code point above U+10FFFF)
// gives REPLACEMENT_CHARACTER and moves past its longest valid beginning, at
// least one byte, so each such sequence is replaced once and the byte that
// broke it starts the next character.
uint32_t decode_utf8(const std::string& text, size_t& pos);
// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, uint32_t code);
// C0 controls, DEL and the C1 controls: characters a terminal or a text
// layout acts on instead of showing.
bool is_control_character(uint32_t code);
// A name or chat line from a peer as the server keeps and relays it: valid
// UTF-8 with every invalid sequence and control character replaced by
// REPLACEMENT_CHARACTER, at most max_bytes long, cut at a character boundary
// after the replacing. Printable ASCII passes unchanged.
std::string clean_text(const std::string& text, size_t max_bytes);
// Text from a file or the network made safe to print: valid UTF-8 as above,
// control characters shown as '?'.
std::string printable(const std::string& text);

// Reads one int from text (leading white space, optional sign, decimal digits;
// anything after the number is ignored); fallback when no int can be read.
int string_to_int(const std::string& text, int fallback);
