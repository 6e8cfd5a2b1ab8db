# Task 3, Maze: a breadth-first search from S; any shortest path is accepted.
from collections import deque

rows, columns = map(int, input().split())
grid = [input() for _ in range(rows)]
start = next((r, row.index("S")) for r, row in enumerate(grid) if "S" in row)
paths = {start: ""}
queue = deque([start])
while queue:
    r, c = queue.popleft()
    if grid[r][c] == "E":
        print(len(paths[(r, c)]))
        print(paths[(r, c)])
        break
    for move, dr, dc in (("U", -1, 0), ("D", 1, 0), ("L", 0, -1), ("R", 0, 1)):
        nr, nc = r + dr, c + dc
        if 0 <= nr < rows and 0 <= nc < columns and grid[nr][nc] != "#" and (nr, nc) not in paths:
            paths[(nr, nc)] = paths[(r, c)] + move
            queue.append((nr, nc))
else:
    print(-1)
