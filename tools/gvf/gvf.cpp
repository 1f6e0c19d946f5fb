// gvf: checks and converts GVF documents.
//   gvf check FILE...   parses each file, prints every error and warning, exits 1 on any
//   gvf binary IN OUT   writes IN in the binary form
//   gvf text IN OUT     writes IN in the text form
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/platform/log.h"
#include "engine/platform/logsink.h"

namespace {

// Prints the log to stderr and remembers whether an error or a warning went
// by: a number kept at its type's edge or a value given twice is a fault of
// the file too.
class ConsoleSink : public LogSink {
public:
    void write(int, const char* text) override
    {
        fputs(text, stderr);
        errors |= m_level == LOG_ERROR;
        warnings |= m_level == LOG_WARNING;
    }
    void setLevel(int level) override { m_level = level; }

    bool errors = false;
    bool warnings = false;

private:
    int m_level = LOG_INFO;
};

int usage()
{
    fprintf(stderr,
        "usage: gvf check FILE...\n"
        "       gvf binary IN OUT\n"
        "       gvf text IN OUT\n");
    return 1;
}

// A file named on the command line is read whatever it is: a pipe, /dev/stdin
// or a process substitution is what a shell hands a tool. The player's files
// keep their own stricter open. → the load result, or RESULT_NOT_FOUND with
// the reason printed.
int load(gvFile* doc, const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "gvf: %s: cannot open (%s)\n", path, strerror(errno));
        return gvFile::RESULT_NOT_FOUND;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = ferror(f) != 0;
    const int error = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "gvf: %s: cannot read (%s)\n", path, strerror(error));
        return gvFile::RESULT_FAILED;
    }
    return doc->loadBuffer(bytes.data(), bytes.size(), 1);
}

// → 1 when the file loaded without an error or a warning.
bool check(const char* path, ConsoleSink& sink)
{
    sink.errors = false;
    sink.warnings = false;
    gvFile doc(path);
    return load(&doc, path) == gvFile::RESULT_LOADED && !sink.errors && !sink.warnings;
}

bool convert(const char* in, const char* out, int binary, ConsoleSink& sink)
{
    gvFile source(in);
    if (load(&source, in) != gvFile::RESULT_LOADED || sink.errors) {
        fprintf(stderr, "gvf: %s: not converted\n", in);
        return false;
    }
    unsigned char* data = nullptr;
    size_t size = 0;
    if (source.saveToMemory(binary, &data, &size) != gvFile::RESULT_WRITTEN)
        return false;
    FILE* f = fopen(out, "wb");
    const bool written = f && fwrite(data, 1, size, f) == size;
    const bool closed = f && fclose(f) == 0;
    memFree(MEM_MAIN, data);
    if (!written || !closed)
        fprintf(stderr, "gvf: %s: cannot write\n", out);
    return written && closed;
}

int run(int argc, char** argv, ConsoleSink& sink)
{
    const std::string command = argv[1];
    if (command == "check") {
        bool ok = argc > 2;
        for (int i = 2; i < argc; ++i)
            ok = check(argv[i], sink) && ok;
        return ok ? 0 : 1;
    }
    if ((command == "binary" || command == "text") && argc == 4)
        return convert(argv[2], argv[3], command == "binary", sink) ? 0 : 1;
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    ConsoleSink sink;
    sink.attach();
    File::initialize(0);
    gvFileFactory* cache = memNew(MEM_GVF, gvFileFactory)();
    cache->initialize();
    const int code = run(argc, argv, sink);
    memDelete(MEM_GVF, cache);
    File::shutdown();
    sink.detach();
    return code;
}
