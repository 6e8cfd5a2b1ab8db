# Task 2, Product: right, but it adds A to itself B times, and B may be 10^9.
a, b = map(int, input().split())
product = 0
for _ in range(b):
    product += a
print(product)
