// Runs inline PTX statements through the cpu backend's interpreter, one a
// line from stdin: "text<TAB>constraints<TAB>operands[<TAB>memory]", the
// operands' bits in hex, comma-separated, outputs (their starting bits)
// first. With a memory field (a cell's starting bits, in hex), the last
// operand is that cell's address. Prints each statement's first operand
// afterwards and the cell's bits (0 without one), in hex, a line each.
#include <cuda_runtime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main()
{
    std::string line;
    unsigned number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        std::istringstream fields(line);
        std::string text, constraints, operands, memory;
        std::getline(fields, text, '\t');
        std::getline(fields, constraints, '\t');
        std::getline(fields, operands, '\t');
        std::getline(fields, memory, '\t');
        // The text as an asm template holds escapes: a line break stays "\n".
        std::string decoded;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'n') {
                decoded += '\n';
                ++k;
            } else {
                decoded += text[k];
            }
        }
        std::vector<std::uint64_t> values;
        std::istringstream list(operands);
        for (std::string v; std::getline(list, v, ',');) values.push_back(std::strtoull(v.c_str(), nullptr, 16));
        std::uint64_t cell = memory.empty() ? 0 : std::strtoull(memory.c_str(), nullptr, 16);
        if (!memory.empty()) values.back() = reinterpret_cast<std::uintptr_t>(&cell);
        const daziduza2_cpu::inline_ptx statement(decoded.c_str(), constraints.c_str(), "statement", number);
        statement.run(values.data());
        std::printf("%llx %llx\n", static_cast<unsigned long long>(values[0]), static_cast<unsigned long long>(cell));
    }
    return 0;
}
