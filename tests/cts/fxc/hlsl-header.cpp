// Compiles HLSL read from standard input with D3DCompile and writes the bytecode to standard
// output as a C array, the form fxc's /Fh gives. Run under Wine during the conformance suite's
// build, where no fxc.exe exists.
//   hlsl-header.exe ENTRY PROFILE VARIABLE <SOURCE.hlsl >HEADER.h
#include <d3dcompiler.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hlsl-header ENTRY PROFILE VARIABLE <SOURCE >HEADER\n");
        return 2;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string source{std::istreambuf_iterator<char>(std::cin.rdbuf()), {}};
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result =
        D3DCompile(source.data(), source.size(), "standin.hlsl", nullptr, nullptr, argv[1], argv[2],
                   D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(result)) {
        std::fprintf(stderr, "D3DCompile failed (0x%08lx): %s\n",
                     static_cast<unsigned long>(result),
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        return 1;
    }
    auto bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    std::printf("const unsigned char %s[] = {", argv[3]);
    for (SIZE_T i = 0; i < code->GetBufferSize(); ++i) {
        const char* separator = i == 0 ? "\n    " : i % 16 == 0 ? ",\n    " : ", ";
        std::printf("%s%u", separator, bytes[i]);
    }
    std::printf("\n};\n");
    return 0;
}
