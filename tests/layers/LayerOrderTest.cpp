/*
 * Checks that the folders under src keep one fixed order, lowest first, in which an include or a
 * library link may reach its own folder or a lower one but none above it. One function walks the
 * source tree and another reads a text list of linked targets; both turn the order into a rank per
 * folder and return one text per fault, so an empty list means a pass. Two tests run them on the
 * real tree and link list, which macros supply along with the order. The others use small invented
 * inputs and compare the full text, so the wording and sequence of the faults are fixed by them
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(const std::string& text)
{
    // Splits at white space of every kind, so repeated blanks and line ends give no empty entries
    // and a blank text gives an empty list.
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool isSourceFile(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

// The name in an #include line and its opening mark (" or <); empty for any other line.
std::pair<char, std::string> includedName(const std::string& line)
{
    // Blanks are allowed before the #, after it and before the name. For `  #  include
    // "high/High.h"` the position goes from 2 (the #) to 5 (include) to 13 (the quote). A line
    // that starts with // stops at the first test.
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '"' && line[at] != '<'))
        return {};
    // The closing mark must match the opening one. Without it the result is the empty pair, which
    // the caller recognises by its empty name.
    const std::size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
    if (end == std::string::npos)
        return {};
    return {line[at], line.substr(at + 1, end - at - 1)};
}

// The folder of a file under src, as the order names it ("ui/common").
std::string folderOf(const fs::path& src, const fs::path& file)
{
    // Works on the text of the paths alone, so both must be in the same resolved form. A file
    // directly in src gives "."; a path outside src gives one that starts with "..".
    return file.parent_path().lexically_relative(src).generic_string();
}

// Every include that points up the order, every source folder the order leaves out and every
// named folder without sources; one text each, naming the file and line.
std::vector<std::string> layerFaults(const fs::path& src, const std::vector<std::string>& order)
{
    std::vector<std::string> faults;
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // emplace keeps the first rank of a repeated folder, so the checks below still have one
        // clear position for it.
        if (!rank.emplace(order[i], i).second)
            faults.push_back("the order names " + order[i] + " twice");
    }

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.is_regular_file() && isSourceFile(entry.path()))
            files.push_back(entry.path());
    }
    // Directory iteration has no set order; sorting makes the faults come out in the same sequence
    // on every run.
    std::sort(files.begin(), files.end());

    std::set<std::string> seen;
    for (const fs::path& file : files) {
        const std::string folder = folderOf(src, file);
        seen.insert(folder);
        const std::string name = "src/" + file.lexically_relative(src).generic_string();
        const auto own = rank.find(folder);
        if (own == rank.end()) {
            faults.push_back(name + ": its folder " + folder + " is not in the layer order");
            // The includes of such a file are not looked at, since its folder has no rank to
            // compare with. It yields one fault however many includes it has.
            continue;
        }
        std::ifstream in(file);
        std::string line;
        // The count is raised in the loop header, so lines skipped by continue are still counted
        // and the reported number is the real one.
        for (int number = 1; std::getline(in, line); ++number) {
            const auto [mark, target] = includedName(line);
            if (target.empty())
                continue;
            fs::path resolved;
            // A quoted name is tried beside the including file first, then from src. A name in
            // angle brackets is tried from src only, so <low/Low.h> is checked like a quoted one
            // while <vector> normally resolves to nothing.
            if (mark == '"' && fs::exists(file.parent_path() / target))
                resolved = file.parent_path() / target;
            else if (fs::exists(src / target))
                resolved = src / target;
            else
                continue;  // Qt, the system, a generated header
            // Resolving removes the ".." parts: low/../high/High.h must come out as folder "high",
            // not as a path the order cannot know.
            const std::string to = folderOf(src, fs::weakly_canonical(resolved));
            const auto theirs = rank.find(to);
            // Equal ranks pass, so files may include others of their own folder. A target folder
            // without a rank counts as a fault as well.
            if (theirs == rank.end() || theirs->second > own->second) {
                faults.push_back(name + ":" + std::to_string(number) + " includes " + target + ", but " + folder
                                 + " sits below " + to);
            }
        }
    }
    for (const std::string& folder : order) {
        if (!seen.count(folder))
            faults.push_back("the order names " + folder + ", which holds no sources");
    }
    return faults;
}

// Every link from a library or program of src/ to one above it in the order. `links` holds a line
// a target: its name and folder, then `library=folder` for each target it links.
std::vector<std::string> linkFaults(const std::string& links, const std::vector<std::string>& order)
{
    // A folder named twice keeps its first rank here without a fault; layerFaults reports the
    // repetition.
    std::map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < order.size(); ++i)
        rank.emplace(order[i], i);
    std::vector<std::string> faults;
    std::istringstream lines(links);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = words(line);
        if (parts.size() < 2)
            continue;
        const auto own = rank.find(parts[1]);
        if (own == rank.end()) {
            faults.push_back(parts[0] + ": its folder " + parts[1] + " is not in the layer order");
            continue;
        }
        // Holds the libraries already reported for this target. The insert stands last in the
        // condition, so only a link that breaks the order takes up a name.
        std::set<std::string> named;
        for (std::size_t i = 2; i < parts.size(); ++i) {
            // "high=high" splits into library and folder. Without an equals sign the whole part is
            // the library and the folder is empty, which has no rank and is therefore reported.
            const std::size_t eq = parts[i].find('=');
            const std::string library = parts[i].substr(0, eq);
            const std::string folder = eq == std::string::npos ? std::string() : parts[i].substr(eq + 1);
            const auto theirs = rank.find(folder);
            if ((theirs == rank.end() || theirs->second > own->second) && named.insert(library).second) {
                faults.push_back(parts[0] + " (" + parts[1] + ") links " + library + " (" + folder
                                 + "), which sits above it");
            }
        }
    }
    return faults;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

TEST(LayerOrder, EveryIncludePointsDown)
{
    // layerFaults resolves the included files before comparing them with src, so src has to be
    // resolved in the same way.
    const fs::path src = fs::weakly_canonical(fs::path(TESSARON_SOURCE_DIR) / "src");
    const auto faults = layerFaults(src, words(TESSARON_LAYERS));
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(LayerOrder, EveryLibraryLinksDown)
{
    std::ifstream in(TESSARON_LIBRARY_LINKS);
    // An unreadable list would be read as empty text, and linkFaults finds no fault in that; the
    // test has to stop here instead.
    ASSERT_TRUE(in) << TESSARON_LIBRARY_LINKS;
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string links((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One known line proves that the list has content in the expected form; otherwise an empty
    // list would pass.
    ASSERT_NE(links.find("core_archive core/archive core=core"), std::string::npos) << links;
    const auto faults = linkFaults(links, words(TESSARON_LAYERS));
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(LayerOrder, NamesEachLinkUpTheOrderOnce)
{
    // The ranks are low 0, low/widgets 1 and high 2. low_ui may link low but not high, and its two
    // links to high give one fault. The link from high down to low gives none.
    const std::string links = "low low\n"
                              "low_ui low/widgets low=low high=high high=high\n"
                              "high high low=low\n"
                              "stray stray low=low\n";
    EXPECT_EQ(joined(linkFaults(links, {"low", "low/widgets", "high"})),
              "low_ui (low/widgets) links high (high), which sits above it\n"
              "stray: its folder stray is not in the layer order\n");
}

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // layerFaults reads it.
    std::ofstream(file) << text;
}

// A small tree shows what the check catches: an include up the order (named by file and line,
// also through a relative path), a folder the order leaves out, and a named folder with no code.
TEST(LayerOrder, NamesTheFileAndLineOfEachFault)
{
    // The process id keeps test processes that run at the same time out of each other's folder;
    // what an earlier one left under the same id is removed first.
    const fs::path root = fs::temp_directory_path() / ("layer-order-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path src = fs::weakly_canonical(root) / "src";
    write(src / "low/Low.h", "#pragma once\n#include <vector>\n#include \"high/High.h\"\n");
    write(src / "low/Low.cpp", "#include \"Low.h\"\n// #include \"high/High.h\" is not code\n#include \"../high/High.h\"\n");
    write(src / "high/High.h", "#pragma once\n#include \"low/Low.h\"\n#include \"QString\"\n");
    write(src / "high/widgets/Panel.cpp", "  #  include \"high/High.h\"\n#include <low/Low.h>\n");
    write(src / "stray/Stray.cpp", "#include \"high/High.h\"\n");

    const auto faults = layerFaults(src, {"low", "high", "high/widgets", "empty"});
    // Removed before the comparison, so a failed expectation leaves no files behind.
    fs::remove_all(root);

    EXPECT_EQ(joined(faults),
              "src/low/Low.cpp:3 includes ../high/High.h, but low sits below high\n"
              "src/low/Low.h:3 includes high/High.h, but low sits below high\n"
              "src/stray/Stray.cpp: its folder stray is not in the layer order\n"
              "the order names empty, which holds no sources\n");
}

}  // namespace
