// The maze's output validator: accepts any shortest path.
//   validate input judge_answer feedback_dir < team_output
// Exit code 42 accepts, 43 rejects; judgemessage.txt in feedback_dir says why.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kAccept = 42;
constexpr int kReject = 43;

int Reject(const std::string& feedback, const std::string& why) {
    std::ofstream(feedback + "/judgemessage.txt") << why << "\n";
    return kReject;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: validate input judge_answer feedback_dir < team_output\n";
        return 1;
    }
    std::ifstream input(argv[1]), answer(argv[2]);
    const std::string feedback = argv[3];
    int rows = 0, columns = 0;
    input >> rows >> columns;
    std::vector<std::string> grid(rows);
    int r = 0, c = 0;
    for (int i = 0; i < rows; ++i) {
        input >> grid[i];
        const auto at = grid[i].find('S');
        if (at != std::string::npos) r = i, c = static_cast<int>(at);
    }
    long long expected = 0;
    answer >> expected;
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::istringstream team(text);
    long long length = 0;
    if (!(team >> length)) return Reject(feedback, "no length");
    if (length != expected) return Reject(feedback, "not the shortest length");
    if (expected < 0) {
        std::string more;
        return team >> more ? Reject(feedback, "output after -1") : kAccept;
    }
    std::string path;
    team >> path;
    std::string more;
    if (team >> more) return Reject(feedback, "output after the path");
    if (static_cast<long long>(path.size()) != length) {
        return Reject(feedback, "the path's length differs from the length printed");
    }
    for (const char move : path) {
        if (move == 'U') --r;
        else if (move == 'D') ++r;
        else if (move == 'L') --c;
        else if (move == 'R') ++c;
        else return Reject(feedback, "a move other than U, D, L and R");
        if (r < 0 || r >= rows || c < 0 || c >= columns || grid[r][c] == '#') {
            return Reject(feedback, "the path leaves the maze or goes through a wall");
        }
    }
    return grid[r][c] == 'E' ? kAccept : Reject(feedback, "the path does not end at E");
}
