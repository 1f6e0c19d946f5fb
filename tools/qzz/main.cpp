// qzz: packs, lists and reads data archives.
//   qzz pack DIR OUT.qzz [--also DIR]... [--store PATTERN]... [--exclude PATTERN]... [--prefix TEXT]
//     Every --also folder is packed after DIR with the same options, so files
//     made by the build join the committed ones; a path met twice is refused.
//   qzz list ARCHIVE
//   qzz cat ARCHIVE PATH
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/file.h"
#include "engine/platform/qzzfile.h"
#include "tools/qzz/writer/qzzwriter.h"

namespace {

int usage()
{
    fprintf(stderr,
        "usage: qzz pack DIR OUT.qzz [--also DIR]... [--store PATTERN]... [--exclude PATTERN]... [--prefix TEXT]\n"
        "       qzz list ARCHIVE\n"
        "       qzz cat ARCHIVE PATH\n");
    return 1;
}

int failure(const std::string& message)
{
    fprintf(stderr, "qzz: %s\n", message.c_str());
    return 1;
}

// Opens an archive with the reader's own standard-error lines held back, so
// that a bad archive gives the tool's single line. → 1, or 0 (see error()).
int openQuietly(qzzFile& archive, const char* path)
{
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY);
    if (saved >= 0 && sink >= 0)
        dup2(sink, STDERR_FILENO);
    if (sink >= 0)
        ::close(sink);
    const int opened = archive.open(path);
    fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    return opened;
}

int pack(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    std::vector<std::string> store, exclude, folders = {argv[2]};
    std::string prefix;
    for (int i = 4; i < argc; ++i) {
        if (i + 1 >= argc)
            return usage();
        if (!strcmp(argv[i], "--store"))
            store.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--exclude"))
            exclude.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--prefix"))
            prefix = argv[++i];
        else if (!strcmp(argv[i], "--also"))
            folders.push_back(argv[++i]);
        else
            return usage();
    }
    qzzWriter writer;
    for (const std::string& folder : folders)
        if (!writer.addFolder(folder, prefix, store, exclude))
            return failure(writer.error());
    if (!writer.save(argv[3]))
        return failure(writer.error());
    return 0;
}

int list(const char* path)
{
    qzzFile archive(0);
    if (!openQuietly(archive, path))
        return failure(std::string(path) + ": " + archive.error());
    printf("%-6s %10s %10s %10s  %s\n", "flags", "offset", "size", "packed", "path");
    for (uint32_t i = 0; i < archive.entryCount(); ++i) {
        const qzzEntry* e = archive.entry(static_cast<int>(i));
        printf("%-6u %10u %10u %10u  %s\n", e->flags, e->offset, e->unpackedSize, e->packedSize, e->path);
    }
    return 0;
}

// Reads through the engine's file layer with the archive as its only source.
int cat(const char* archivePath, const char* entryPath)
{
    bool listed = false;
    {
        qzzFile probe(0);
        if (!openQuietly(probe, archivePath))
            return failure(std::string(archivePath) + ": " + probe.error());
        listed = probe.findEntry(entryPath) >= 0;
    }
    File::initialize(1);
    int result = 0;
    if (!File::loadArchive(archivePath, 0)) {
        result = failure(std::string(archivePath) + ": cannot be mounted");
    } else if (File* file = File::open(entryPath, "rb", 0)) {
        char chunk[1 << 16];
        int n;
        while ((n = File::read(chunk, 1, sizeof(chunk), file)) > 0)
            if (fwrite(chunk, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
                result = failure("cannot write to standard output");
                break;
            }
        File::close(file);
    } else {
        result =
            failure(std::string(entryPath) + (listed ? ": damaged entry in " : ": no such entry in ") + archivePath);
    }
    File::shutdown();
    if (fflush(stdout) != 0 && result == 0)
        result = failure("cannot write to standard output");
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "pack")
        return pack(argc, argv);
    if (command == "list" && argc == 3)
        return list(argv[2]);
    if (command == "cat" && argc == 4)
        return cat(argv[2], argv[3]);
    return usage();
}
