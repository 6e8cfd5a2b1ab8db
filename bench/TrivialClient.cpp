// The reference for the start-up benchmark: the least a C++ program can do to put a
// "LOGIN" request on the wire (start, connect, one send).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    ::inet_pton(AF_INET, argv[1], &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    const std::string login = "LOGIN team ARENIKA/1.0\nPassword: x\n\n";
    if (::send(fd, login.data(), login.size(), 0) < 0) return 1;
    ::pause();  // like the real client, it stays connected until it is stopped
    return 0;
}
