// Task 1, Sum of two numbers: wrong once the sum no longer fits an int.
#include <iostream>

int main() {
    int a, b;
    std::cin >> a >> b;
    std::cout << a + b << "\n";
}
