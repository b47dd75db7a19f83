// SPDX-License-Identifier: GPL-3.0-or-later
// naive_report FILE OUT.html
//
// The comparison program of the benchmark script: the same work done the
// obvious way (getline, a vector of vectors of strings, ofstream), to show
// what the engine's care is worth. Not part of the program.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE OUT.html\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // Holds every field of the whole file until the end, so the peak printed last includes all of
    // it.
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        // getline removes only the "\n"; the "\r" of a CRLF line would otherwise end up in the
        // last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                // A doubled quote inside a quoted field stands for one, and ++i skips the second:
                // "a ""b""" in quotes reads as a "b". A single quote ends the quoting.
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') field += '"', ++i;
                else if (c == '"') quoted = false;
                else field += c;
            } else if (c == '"' && field.empty()) {
                // A quote opens quoting only at the start of a field; later in an unquoted field
                // it is plain text.
                quoted = true;
            } else if (c == ';') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // The last field has no ";" after it. A line that ends in ";" therefore gets an empty
        // extra field: "a;b;" gives three.
        fields.push_back(field);
        rows.push_back(fields);
    }
    double sums[5] = {};
    // Row 0 is the header. Rows with fewer than six fields are left out of the sums, as index 5 is
    // read below, but still reach the HTML.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 6) continue;
        std::string commission = rows[r][4], revenue = rows[r][5];
        // std::stod expects a point in the default "C" locale and would stop at the comma, reading
        // "12,50" as 12.
        for (auto* s : {&commission, &revenue})
            for (auto& ch : *s)
                if (ch == ',') ch = '.';
        const double c = std::stod(commission);
        sums[0] += c;
        if (rows[r][1] == "freigegeben") sums[1] += c;
        if (rows[r][1] == "offen") sums[2] += c;
        if (rows[r][1] == "storniert") sums[3] += c;
        sums[4] += std::stod(revenue);
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << "  <table>\r\n";
    for (const auto& row : rows) {
        out << "  <tr>\r\n";
        // Each row gets exactly 12 cells: missing fields become blank ones, and fields past the
        // twelfth are dropped.
        for (std::size_t c = 0; c < 12; ++c) {
            std::string text = c < row.size() ? row[c] : "";
            std::string escaped;
            for (char ch : text) {
                if (ch == '&') escaped += "&amp;";
                else if (ch == '<') escaped += "&lt;";
                else if (ch == '>') escaped += "&gt;";
                else if (ch == '"') escaped += "&quot;";
                else escaped += ch;
            }
            out << "    <td align=\"left\" valign=\"top\">" << (escaped.empty() ? " " : escaped) << "</td>\r\n";
        }
        out << "  </tr>\r\n";
    }
    out << "  </table>\r\n";
    out.close();
    // Linux gives ru_maxrss in KiB and for the whole process so far, so 204800 prints as 200.0
    // MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("result naive_peak_mib=%.1f sum=%.2f\n", static_cast<double>(usage.ru_maxrss) / 1024.0, sums[0]);
    return 0;
}
