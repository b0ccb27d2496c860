// headprobe: print the first five bytes of "__main__.py" in the working directory.
//
// Each byte is taken as a signed 8-bit value, widened to 32 bits and written in
// lowercase hexadecimal on a line of its own, so 0x41 prints "41" and 0xc3 prints
// "ffffffc3". A byte missing at the end of the file prints "ffffffff". When the
// file cannot be opened nothing is printed. Arguments and environment are never
// looked at, nothing is written to standard error, and the exit status is always 0.

#include <cstdint>
#include <cstdio>

namespace
{

constexpr char input_name[] = "__main__.py";
constexpr int byte_count = 5;

// What fgetc returned, as the 32-bit pattern of its low byte sign-extended.
constexpr unsigned widen(int c)
{
    return static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(c)));
}

} // namespace

int main()
{
    std::FILE *in = std::fopen(input_name, "r");
    if (in == nullptr)
        return 0;
    for (int pass = 0; pass < byte_count; ++pass)
        std::printf("%x\n", widen(std::fgetc(in)));
    std::fclose(in);
    return 0;
}
