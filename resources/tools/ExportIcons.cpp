// Writes TarnLink's application icon as PNG files for the desktop:
// ExportIcons DIR makes DIR/16/tarnlink.png and DIR/32/tarnlink.png.

#include "resources/Resource.h"
#include "resources/TarnlinkResources.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    AfxSetResourceHandle(TarnlinkResources());
    for (int size : { 16, 32 }) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / std::to_string(size);
        std::filesystem::create_directories(folder);
        std::string file = (folder / "tarnlink.png").string();
        if (!AfxWriteIconFile(IDR_MAINFRAME, size, file.c_str())) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
