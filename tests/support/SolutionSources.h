#pragma once

#include <string>

// Sources of solutions for the judge's tables, each answering the sum of the two numbers
// it reads (one test of 1 2 answers 3) before it does what a row is about.
namespace kelvara::test {

// C that answers right and then does `after` (statements), with `includes` first.
inline std::string CAnswersThen(const std::string& includes, const std::string& after) {
    return "#include <stdio.h>\n" + includes +
           "int main(void) {\n"
           "    long long a, b; scanf(\"%lld %lld\", &a, &b); printf(\"%lld\\n\", a + b);\n"
           "    fflush(stdout);\n" +
           after + "    return 0;\n}\n";
}

// A Java Main that reads the two numbers as `a` and `b`, then does `body`.
inline std::string JavaMain(const std::string& body) {
    return "import java.util.*;\npublic class Main {\n"
           "    public static void main(String[] args) throws Exception {\n"
           "        Scanner in = new Scanner(System.in);\n"
           "        long a = in.nextLong(), b = in.nextLong();\n" +
           body + "    }\n}\n";
}

// C whose output is `bytes` bytes in all: the right sum, then spaces and a line feed.
inline std::string PaddedSumC(long long bytes) {
    return "#include <stdio.h>\n"
           "int main(void) {\n"
           "    long long a, b; scanf(\"%lld %lld\", &a, &b);\n"
           "    int n = printf(\"%lld\", a + b);\n"
           "    for (long long i = n; i < " +
           std::to_string(bytes) +
           "LL - 1; ++i) putchar(' ');\n"
           "    putchar('\\n');\n"
           "    return 0;\n}\n";
}

// C statements (for <string.h> and <sys/shm.h>) that hold 1 GiB of System V shared
// memory, in segments of 64 MiB each attached only while it is filled, so that no
// address-space limit ever sees it; exit code 1 when it is refused.
inline constexpr const char* kHoldSharedMemory =
    "    for (int i = 0; i < 16; ++i) {\n"
    "        int id = shmget(IPC_PRIVATE, 64 << 20, IPC_CREAT | 0600);\n"
    "        if (id < 0) return 1;\n"
    "        char* held = shmat(id, 0, 0);\n"
    "        if (held == (char*)-1) return 2;\n"
    "        memset(held, 1, 64 << 20);\n"
    "        shmdt(held);\n"
    "    }\n";

// Python that holds 80 MiB on its heap and 60 MiB more in memory files of 1 MiB each
// (each within any output limit, which bounds one file's size), then answers right;
// exit code 1 when memory files are refused.
inline constexpr const char* kHoldMemoryFiles =
    "import os\n"
    "heap = bytearray(80 << 20)\n"
    "files = [os.memfd_create('held') for i in range(60)]\n"
    "for fd in files:\n"
    "    os.write(fd, b'k' * (1 << 20))\n"
    "a, b = map(int, input().split())\n"
    "print(a + b)\n";

}  // namespace kelvara::test
