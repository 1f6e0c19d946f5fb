/*
 * Turns a playlist file into a series of tags and delivers no audio. openInternal looks at the
 * first bytes after any whitespace, hands the file to one reader and then publishes an empty wave
 * format with no subsounds. Each reader goes back to offset 0 itself and adds its tags in file
 * order. The helpers share one file position and step back over a byte read too far, so each must
 * leave the position exactly where the next one expects it.
 */
#include "audio/codecs/aud_codecplaylist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "audio/core/aud_file.h"

namespace AUD {

namespace {

// Size of the stack buffers for names, lines and values; 512 bytes keep at most 511 characters and
// the terminator.
const unsigned int TEXT = CodecPlaylist::TEXT_BYTES;

// Line ends count as space, so skipSpace crosses empty lines as well as indentation.
bool isSpace(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Compares without regard to case. A text shorter than the prefix fails at its terminator, so
// count may exceed the text's length without a read past its end.
bool startsWith(const char* text, const char* prefix, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
        if (!text[i])
            return !prefix[i];
    }
    return true;
}

bool startsWith(const char* text, const char* prefix)
{
    return startsWith(text, prefix, std::strlen(prefix));
}

// Valid only right after a byte has been read, and needs a file that can seek backwards.
AUD_RESULT pushBack(File* file)
{
    return file->seek(-1, 1);
}

// Skips whitespace and pushes the first other byte back.
AUD_RESULT skipSpace(File* file, unsigned int* skipped = nullptr)
{
    unsigned char c = 0;
    for (;;) {
        const AUD_RESULT result = file->getByte(&c);
        if (result != AUD_OK)
            return result;
        if (!isSpace(c))
            return pushBack(file);
        // Added to and not reset, so the caller must start the count at zero.
        if (skipped)
            ++*skipped;
    }
}

// Reads through `stop` (kept when it fits); the text is terminated.
AUD_RESULT readThrough(File* file, char stop, char* buffer, unsigned int capacity, unsigned int* length)
{
    unsigned int n = 0;
    unsigned char c = 0;
    AUD_RESULT result = AUD_OK;
    while ((result = file->getByte(&c)) == AUD_OK) {
        // One place stays free for the terminator. Text that does not fit is dropped, but reading
        // goes on to the stop character so that the next read starts in the right place.
        if (n + 1 < capacity)
            buffer[n++] = static_cast<char>(c);
        if (c == static_cast<unsigned char>(stop))
            break;
    }
    buffer[n] = 0;
    if (length)
        *length = n;
    return result;
}

// One line, without CR and LF; a CR alone also ends it. The end of the file
// ends the line too, answered as such.
AUD_RESULT readLineText(File* file, char* buffer, unsigned int capacity, unsigned int* length, bool* cut)
{
    unsigned int n = 0;
    unsigned char c = 0;
    AUD_RESULT result = AUD_OK;
    if (cut)
        *cut = false;
    while ((result = file->getByte(&c)) == AUD_OK) {
        if (c == '\n')
            break;
        // CR LF is one line end. After a lone CR the byte already read belongs to the next line
        // and is put back.
        if (c == '\r') {
            unsigned char next = 0;
            result = file->getByte(&next);
            if (result != AUD_OK)
                break;
            if (next == '\n')
                break;
            result = pushBack(file);
            break;
        }
        // The rest of an overlong line is still consumed; `cut` lets the caller tell it from a
        // line that just fits.
        if (n + 1 < capacity)
            buffer[n++] = static_cast<char>(c);
        else if (cut)
            *cut = true;
    }
    buffer[n] = 0;
    if (length)
        *length = n;
    return result;
}

void upper(char* text)
{
    for (; *text; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// The value between the first double quote of `name` and the next one.
void quotedValue(const char* name, char* value, unsigned int capacity)
{
    // Emptied first, so a name without a quote gives an empty value. REF HREF = "a.mp3" gives
    // a.mp3; without a closing quote the value runs to the end of the name or the buffer.
    value[0] = 0;
    const char* open = std::strchr(name, '"');
    if (!open)
        return;
    ++open;
    unsigned int n = 0;
    while (open[n] && open[n] != '"' && n + 1 < capacity) {
        value[n] = open[n];
        ++n;
    }
    value[n] = 0;
}

AUD_RESULT addText(Codec* codec, const char* name, const char* text, unsigned int length)
{
    return codec->addTag(CodecPlaylist::TAG_TYPE, name, text, length, AUD_TAGDATATYPE_STRING, false);
}

// atoi stops at the first character that cannot belong to the number and gives 0 when there is
// none: "123," is stored as 123, "-1" as -1.
AUD_RESULT addNumber(Codec* codec, const char* name, const char* text)
{
    const int value = std::atoi(text);
    return codec->addTag(CodecPlaylist::TAG_TYPE, name, &value, 4, AUD_TAGDATATYPE_INT, false);
}

}  // namespace

AUD_CODEC_DESCRIPTION_EX* CodecPlaylist::getDescriptionEx()
{
    // Built once, on the first call; later calls return the same object.
    static AUD_CODEC_DESCRIPTION_EX description = [] {
        AUD_CODEC_DESCRIPTION_EX d;
        initCodecDescription(
            &d, "AUD Playlist Reader Codec", AUD_TIMEUNIT_PCM, SOUND_TYPE, codecInstanceSize<CodecPlaylist>());
        d.open = openInternal;
        d.close = closeCallback;
        d.read = readCallback;
        d.setposition = setPositionCallback;
        return d;
    }();
    return &description;
}

AUD_RESULT CodecPlaylist::closeCallback(AUD_CODEC_STATE*)
{
    return AUD_OK;
}

// Zero bytes with success, since a playlist has no samples to deliver.
AUD_RESULT CodecPlaylist::readCallback(AUD_CODEC_STATE*, void*, unsigned int, unsigned int* read)
{
    if (read)
        *read = 0;
    return AUD_OK;
}

AUD_RESULT CodecPlaylist::setPositionCallback(AUD_CODEC_STATE*, int, unsigned int, unsigned int)
{
    return AUD_OK;
}

AUD_RESULT CodecPlaylist::openInternal(AUD_CODEC_STATE* state, unsigned int, void*)
{
    Codec* codec = Codec::fromState(state);
    if (!codec)
        return AUD_ERR_INVALID_PARAM;
    CodecPlaylist* list = of(codec);
    File* file = nullptr;
    AUD_RESULT result = beginFileOpen(codec, SOUND_TYPE, &file);
    if (result != AUD_OK)
        return result;
    // The readers start again at offset 0, so they have to pass over this whitespace themselves.
    result = skipSpace(file);
    if (result != AUD_OK)
        return result;
    // Twelve bytes and a terminator, zeroed so that a file shorter than that still gives a
    // terminated string. The WPL and XML signatures below stop at VERSIO because they are cut to
    // twelve characters.
    char start[13] = {};
    result = file->read(start, 12, 1, nullptr);
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    if (startsWith(start, "#EXTM3U"))
        result = list->readM3U(codec, file);
    else if (startsWith(start, "[PLAYLIST]"))
        result = list->readPLS(codec, file);
    else if (startsWith(start, "<ASX VERSION"))
        result = list->readASX(codec, file);
    else if (startsWith(start, "<?WPL VERSIO"))
        result = list->readWPL(codec, file);
    else if (startsWith(start, "<?XML VERSIO"))
        result = list->readXML(codec, file);
    else {
        // No signature fits, so the file name decides whether this is a plain list. The comparison
        // is case-sensitive; a missing name or one under four characters leaves an empty tail,
        // which matches nothing and is refused.
        char* name = nullptr;
        result = file->getName(&name);
        if (result != AUD_OK)
            return result;
        const size_t n = name ? std::strlen(name) : 0;
        const char* tail = n >= 4 ? name + n - 4 : "";
        if (std::strcmp(tail, ".pls") && std::strcmp(tail, ".m3u") && std::strcmp(tail, ".asx") &&
            std::strcmp(tail, ".wax"))
            return AUD_ERR_FORMAT;
        result = list->readSimpleList(codec, file);
    }
    if (result != AUD_OK)
        return result;
    // Reached only after a reader succeeded. The format is a member, so the state's pointer is
    // good for as long as the codec instance lives.
    list->mWaveFormat = AUD_CODEC_WAVEFORMAT {};
    state->waveformat = &list->mWaveFormat;
    state->numsubsounds = 0;
    return AUD_OK;
}

// Expects length, title and file in that order and adds each as soon as it is read. From
// #EXTINF:123,Song and a following line a.mp3 come LENGTH 123, TITLE Song and FILE a.mp3.
AUD_RESULT CodecPlaylist::readM3U(Codec* codec, File* file)
{
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    char text[TEXT];
    bool cut = false;
    // The header line, after any leading whitespace.
    result = skipSpace(file);
    if (result == AUD_OK)
        result = readLineText(file, text, TEXT, nullptr, &cut);
    // The end of the file may stand in for the header's line end, so a file holding only #EXTM3U
    // opens as an empty list.
    if ((result != AUD_OK && result != AUD_ERR_FILE_EOF) || cut || !startsWith(text, "#EXTM3U"))
        return AUD_ERR_FORMAT;
    for (;;) {
        // Running out of file here or before a later field ends the list with success; tags
        // already added for a half-read entry stay.
        if (skipSpace(file) != AUD_OK)
            return AUD_OK;
        // Everything up to the colon must begin with #EXTINF, so a different line between entries
        // fails the whole open.
        readThrough(file, ':', text, TEXT, nullptr);
        if (!startsWith(text, "#EXTINF"))
            return AUD_ERR_FORMAT;
        if (skipSpace(file) != AUD_OK)
            return AUD_OK;
        unsigned int n = 0;
        readThrough(file, ',', text, TEXT, &n);
        // readThrough keeps the comma, so it is removed here; it is absent when the file ended
        // first or the text was cut.
        if (n && text[n - 1] == ',')
            text[n - 1] = 0;
        result = addNumber(codec, "LENGTH", text);
        if (result != AUD_OK)
            return result;
        if (skipSpace(file) != AUD_OK)
            return AUD_OK;
        readLineText(file, text, TEXT, &n, nullptr);
        result = addText(codec, "TITLE", text, n + 1);
        if (result != AUD_OK)
            return result;
        if (skipSpace(file) != AUD_OK)
            return AUD_OK;
        // The result is not looked at: a last line ended by the file itself still holds a name,
        // and skipSpace in the next round finds the end.
        readLineText(file, text, TEXT, &n, nullptr);
        result = addText(codec, "FILE", text, n);
        if (result != AUD_OK)
            return result;
    }
}

// Context decides where a token ends: a key at its equals sign, a value at the line end, a section
// name at its bracket. In File1=a=b.mp3 the first call gives File1 and the second a=b.mp3, because
// the byte before the second token is an equals sign and not a line end.
AUD_RESULT CodecPlaylist::readToken(File* file, char* buffer, unsigned int capacity, unsigned int* length)
{
    unsigned int skipped = 0;
    AUD_RESULT result = skipSpace(file, &skipped);
    if (result != AUD_OK)
        return result;
    unsigned int start = 0;
    result = file->tell(&start);
    if (result != AUD_OK)
        return result;
    // The byte before the token's leading whitespace tells a key from a value.
    unsigned char before = 0;
    // With start 14 and 2 bytes skipped, the byte looked at is at offset 11. A token at the very
    // start of the file has none and counts as a key.
    const bool hasBefore = start >= skipped + 1;
    if (hasBefore) {
        result = file->seek(static_cast<int>(start - skipped - 1), 0);
        if (result == AUD_OK)
            result = file->getByte(&before);
        // Looking back moved the shared position, so it returns to the token's first byte.
        if (result == AUD_OK)
            result = file->seek(static_cast<int>(start), 0);
        if (result != AUD_OK)
            return result;
    }
    unsigned int n = 0;
    unsigned char c = 0;
    for (;;) {
        result = file->getByte(&c);
        if (result != AUD_OK)
            return result;
        if (c == '\n')
            break;
        if (c == '\r') {
            unsigned char next = 0;
            result = file->getByte(&next);
            if (result != AUD_OK)
                return result;
            if (next == '\n')
                break;
            result = pushBack(file);
            if (result != AUD_OK)
                return result;
            break;
        }
        if (c == '=') {
            unsigned char next = 0;
            // The byte peeked at must be put back, or the value would lose its first character.
            const AUD_RESULT peek = file->getByte(&next);
            if (peek == AUD_OK)
                pushBack(file);
            const bool key =
                hasBefore ? (before == '\n' || (before == '\r' && !(peek == AUD_OK && next == '\n'))) : true;
            if (key)
                break;
        }
        if (n + 1 < capacity)
            buffer[n++] = static_cast<char>(c);
        if (c == ']' && buffer[0] == '[') {
            // A section name: its line end follows.
            unsigned char skip = 0;
            // Up to two line-end bytes are taken, enough for CR LF, so the next token has a line
            // end before it and is seen as a key.
            for (int i = 0; i < 2; ++i) {
                if (file->getByte(&skip) != AUD_OK)
                    break;
                if (skip != '\r' && skip != '\n') {
                    pushBack(file);
                    break;
                }
            }
            break;
        }
    }
    buffer[n] = 0;
    if (length)
        *length = n;
    return AUD_OK;
}

AUD_RESULT CodecPlaylist::readPLS(Codec* codec, File* file)
{
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    char token[TEXT], value[TEXT];
    unsigned int n = 0;
    if (readToken(file, token, TEXT, &n) != AUD_OK || !startsWith(token, "[playlist]"))
        return AUD_ERR_FORMAT;
    while (readToken(file, token, TEXT, &n) == AUD_OK) {
        const char* tag = nullptr;
        bool number = false, drop = false;
        // Only the start of a key is compared: File1 and File12 both give FILE. The number is not
        // kept, so only the order of the tags links a title to its file.
        if (startsWith(token, "File", 4))
            tag = "FILE";
        else if (startsWith(token, "Title", 5))
            tag = "TITLE";
        else if (startsWith(token, "Length", 6))
            tag = "LENGTH", number = true;
        else if (startsWith(token, "NumberOfEntries", 15) || startsWith(token, "Version", 7))
            drop = true;
        else
            continue;
        // A dropped key has its value read too, or that value would be taken for the next key.
        if (readToken(file, value, TEXT, &n) != AUD_OK)
            return AUD_OK;
        if (drop)
            continue;
        // The added 1 takes the terminator into the tag, so a.mp3 is stored with length 6.
        result = number ? addNumber(codec, tag, value) : addText(codec, tag, value, n + 1);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

// Stops at the next element's opening bracket or behind a closing tag. A TITLE element holding
// Song gives TITLE and Song; an ENTRY directly followed by a REF gives an empty text, and the REF
// comes with the next call. A closing tag after another closing tag is returned as an element
// whose name starts with a slash.
AUD_RESULT CodecPlaylist::readElement(File* file, char* name, unsigned int nameCapacity, unsigned int* nameLength,
    char* text, unsigned int textCapacity, unsigned int* textLength)
{
    AUD_RESULT result = skipSpace(file);
    unsigned char c = 0;
    while (result == AUD_OK && (result = file->getByte(&c)) == AUD_OK && c != '<') { }
    if (result != AUD_OK)
        return result;
    unsigned int n = 0;
    while ((result = file->getByte(&c)) == AUD_OK && c != '>')
        if (n + 1 < nameCapacity)
            name[n++] = static_cast<char>(c);
    name[n] = 0;
    if (nameLength)
        *nameLength = n;
    if (result != AUD_OK)
        return result;
    // Drops whitespace before the text, so an element followed only by indentation has text length
    // 0, which readMarkupEntries relies on.
    result = skipSpace(file);
    if (result != AUD_OK)
        return result;
    unsigned int t = 0;
    // Without a text buffer the text is still passed over, and its length is reported as 0.
    while ((result = file->getByte(&c)) == AUD_OK && c != '<')
        if (text && t + 1 < textCapacity)
            text[t++] = static_cast<char>(c);
    if (text)
        text[t] = 0;
    if (textLength)
        *textLength = t;
    if (result != AUD_OK)
        return result;
    result = file->getByte(&c);
    if (result != AUD_OK)
        return result;
    if (c == '/') {
        while ((result = file->getByte(&c)) == AUD_OK && c != '>') { }
        return result;
    }
    // Not a closing tag: the next element starts at this '<'.
    return file->seek(-2, 1);
}

namespace {

// The markup readers share this walk: tags from every element until the file
// ends; `named` gives the tag a quoted attribute value names, if any.
template <class Named> AUD_RESULT readMarkupEntries(CodecPlaylist* list, Codec* codec, File* file, Named named)
{
    char name[TEXT], text[TEXT], value[TEXT];
    unsigned int nameLength = 0, textLength = 0;
    // A failed read ends the walk with success, since the end of the file is the normal way out;
    // errors from adding tags are passed on.
    while (list->readElement(file, name, TEXT, &nameLength, text, TEXT, &textLength) == AUD_OK) {
        AUD_RESULT result = AUD_OK;
        const char* tag = nullptr;
        // Text wins over attributes: the whole element name, in upper case, becomes the tag name.
        // Only an element without text goes to `named`, which may add a tag itself and leave `tag`
        // null.
        if (textLength) {
            upper(name);
            result = addText(codec, name, text, textLength + 1);
        } else if ((result = named(name, &tag)) == AUD_OK && tag) {
            quotedValue(name, value, TEXT);
            const char* at = value;
            // FILE: is a marker between `named` and this walk: the tag becomes FILE and a leading
            // file: is taken off, so file:a.mp3 is stored as a.mp3.
            if (!std::strcmp(tag, "FILE:")) {
                tag = "FILE";
                if (startsWith(value, "FILE:", 5))
                    at += 5;
            }
            result = addText(codec, tag, at, static_cast<unsigned int>(std::strlen(at)) + 1);
        }
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

}  // namespace

AUD_RESULT CodecPlaylist::readFirstElement(File* file, char* name, const char* prefix)
{
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    result = readElement(file, name, TEXT, nullptr, nullptr, 0, nullptr);
    // readElement finishes the name before it reads on, so a file that ends after its first
    // element can still be tested. The prefix lacks the opening bracket because the name does too.
    if (result != AUD_OK && result != AUD_ERR_FILE_EOF)
        return result;
    return startsWith(name, prefix) ? AUD_OK : AUD_ERR_FORMAT;
}

AUD_RESULT CodecPlaylist::readASX(Codec* codec, File* file)
{
    char name[TEXT];
    AUD_RESULT result = readFirstElement(file, name, "ASX VERSION");
    if (result != AUD_OK)
        return result;
    return readMarkupEntries(this, codec, file, [codec](const char* element, const char** tag) -> AUD_RESULT {
        // An empty tag marks where an entry begins; `tag` stays null, so the walk adds nothing
        // more for this element.
        if (startsWith(element, "ENTRY", 5))
            return codec->addTag(TAG_TYPE, "ENTRY", nullptr, 0, AUD_TAGDATATYPE_STRING, false);
        static const struct {
            const char* prefix;
            const char* tag;
        } refs[] = {{"REF HREF", "FILE"}, {"MOREINFO HREF", "MOREINFO"}, {"DURATION VALUE", "DURATION"},
            {"LOGO HREF", "LOGO"}, {"BANNER HREF", "BANNER"}};
        // The prefixes stop before the equals sign, so blanks around it make no difference.
        for (const auto& ref : refs)
            if (startsWith(element, ref.prefix, std::strlen(ref.prefix)))
                *tag = ref.tag;
        return AUD_OK;
    });
}

AUD_RESULT CodecPlaylist::readWPL(Codec* codec, File* file)
{
    char name[TEXT];
    AUD_RESULT result = readFirstElement(file, name, "?WPL VERSION");
    if (result != AUD_OK)
        return result;
    // Elements before the seq element give no tags. A file that ends without one fails with the
    // read error.
    do {
        result = readElement(file, name, TEXT, nullptr, nullptr, 0, nullptr);
        if (result != AUD_OK)
            return result;
    } while (!startsWith(name, "seq", 3));
    return readMarkupEntries(this, codec, file, [](const char* element, const char** tag) -> AUD_RESULT {
        if (startsWith(element, "MEDIA SR", 8))
            *tag = "FILE";
        return AUD_OK;
    });
}

AUD_RESULT CodecPlaylist::readXML(Codec* codec, File* file)
{
    char name[TEXT];
    AUD_RESULT result = readFirstElement(file, name, "?XML VERSION");
    if (result != AUD_OK)
        return result;
    // Up to the first entry, which is read again as an entry.
    unsigned int at = 0;
    // The position is noted before each element so that the walk can start on the first entry;
    // without the seek back that entry would be lost.
    do {
        result = file->tell(&at);
        if (result != AUD_OK)
            return result;
        if (readElement(file, name, TEXT, nullptr, nullptr, 0, nullptr) != AUD_OK)
            return AUD_ERR_FORMAT;
    } while (!startsWith(name, "ENTRY PLAYSTRING", 16));
    result = file->seek(static_cast<int>(at), 0);
    if (result != AUD_OK)
        return result;
    return readMarkupEntries(this, codec, file, [](const char* element, const char** tag) -> AUD_RESULT {
        if (startsWith(element, "ENTRY PLAYSTRING=", 17))
            *tag = "FILE:";
        return AUD_OK;
    });
}

AUD_RESULT CodecPlaylist::skipCommentLines(File* file)
{
    for (;;) {
        AUD_RESULT result = skipSpace(file);
        if (result != AUD_OK)
            return result;
        unsigned char c = 0;
        result = file->getByte(&c);
        if (result != AUD_OK)
            return result;
        // The first byte of a real line is put back for readLine; a line opening with # or [ is
        // read to its end and dropped, whatever its length.
        if (c != '#' && c != '[')
            return pushBack(file);
        char line[TEXT];
        result = readLineText(file, line, TEXT, nullptr, nullptr);
        if (result != AUD_OK)
            return result;
    }
}

// Leading whitespace includes line ends, so a successful call does not return an empty line.
AUD_RESULT CodecPlaylist::readLine(File* file, char* buffer, unsigned int capacity, unsigned int* length)
{
    AUD_RESULT result = skipSpace(file);
    if (result != AUD_OK)
        return result;
    return readLineText(file, buffer, capacity, length, nullptr);
}

// There is no header to check: what is neither blank nor a comment is taken as a file name. The
// lines #x and a.mp3, each with its line end, give one FILE tag.
AUD_RESULT CodecPlaylist::readSimpleList(Codec* codec, File* file)
{
    AUD_RESULT result = file->seek(0, 0);
    if (result != AUD_OK)
        return result;
    char line[TEXT];
    unsigned int n = 0;
    while (skipCommentLines(file) == AUD_OK && readLine(file, line, TEXT, &n) == AUD_OK) {
        result = addText(codec, "FILE", line, n + 1);
        if (result != AUD_OK)
            return result;
    }
    return AUD_OK;
}

}  // namespace AUD
