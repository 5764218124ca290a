// Writes TarnLink's application icon as PNG files for the desktop:
// ExportIcons DIR SIZE... makes DIR/SIZE/tarnlink.png for each size.

#include "resources/Resource.h"
#include "resources/TarnlinkResources.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    AfxSetResourceHandle(TarnlinkResources());
    for (int i = 2; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        std::filesystem::path folder = std::filesystem::path(argv[1]) / std::to_string(size);
        std::filesystem::create_directories(folder);
        std::string file = (folder / "tarnlink.png").string();
        if (size <= 0 || !AfxWriteIconFile(IDR_MAINFRAME, size, file.c_str())) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
