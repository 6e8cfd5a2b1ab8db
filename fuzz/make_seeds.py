#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: real replies of every code and real
requests of every command, each behind the byte that chooses the split points."""
import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def reply(code, parameter="OK", headers=(), body=None):
    text = f"ARENIKA/1.0 {code} {parameter}\n".encode()
    hs = list(headers)
    if body is not None:
        hs.append(("Content-Length", str(len(body))))
    for name, value in sorted(hs):
        text += f"{name}: {value}\n".encode("cp1251")
    text += b"\n"
    if body is not None:
        text += body
    return text


def request(command, parameter="", headers=(), body=None):
    first = command + (" " + parameter if parameter else "") + " ARENIKA/1.0\n"
    text = first.encode()
    hs = list(headers)
    if body is not None:
        hs.append(("Content-Length", str(len(body))))
    for name, value in sorted(hs):
        text += f"{name}: {value}\n".encode()
    text += b"\n"
    if body is not None:
        text += body
    return text


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


replies = {
    "100": reply("100", "Wait"),
    "101": reply("101", "Queued", [("Task-Id", "7")]),
    "200": reply("200"),
    "201": reply("201", "Bye"),
    "202": reply("202", "Checked", [("Task-Id", "7"), ("Result", "6"), ("Message", "Wrong answer"),
                                    ("Test-Number", "12")]),
    "206": reply("206", "Part", body=b"dropped"),
    "207": reply("207", "Part", body=b""),
    "208": reply("208", "Part", [("From", "10:00")]),
    "209": reply("209", "Started"),
    "210": reply("210", "Solved", [("Task-Id", "3")]),
    "211": reply("211", "Tasks", body="1\tСумма\n2\tПроизведение".encode("cp1251")),
    "212": reply("212", "Compilers", body=b"gcc\tGNU C++ 12\r\nfpc\tFree Pascal\n"),
    "213": reply("213", "Rating", body=b"127.0.0.1:4001/standings"),
    "214": reply("214", "Finished"),
    "220": reply("220", "alpha beta gamma"),
    "400": reply("400", "Denied"),
    "401": reply("401", "Channel"),
    "402": reply("402", "Out"),
    "403": reply("403", "Length"),
    "404": reply("404", "Error", [("Message", "Неизвестная задача")]),
    "405": reply("405", "Wrong"),
    "407": reply("407", "x"),
    "408": reply("408", "x"),
    "409": reply("409", "Early"),
    "500": reply("500", "Error", [("Message", "disk full")]),
    "502": reply("502", "Version"),
    "406-unknown": reply("406", "None"),
    "211-no-length": b"ARENIKA/1.0 211 Tasks\n\n",
    "malformed": b"hello\nARENIKA/1 200 OK\nARENIKA/1.0 200\n\n",
    "crlf": b"ARENIKA/1.0 200 OK\r\nA: 1\r\n\r\n",
    "negative-length": b"ARENIKA/1.0 211 T\nContent-Length: -5\n\n",
    "older-version": b"ARENIKA/0.9 200 OK\n\narenika/1.0 209 x\n\n",
}
for i, (name, data) in enumerate(replies.items()):
    write("replyroad", f"reply-{name}", bytes([i * 7 % 256]) + data)
write("replyroad", "stream-all", b"\x01" + b"".join(replies.values()))
write("replyroad", "long-line", b"\x02" + b"ARENIKA/1.0 200 " + b"p" * 1100 + b"\n\n")
write("replyroad", "many-headers",
      b"\x03" + b"ARENIKA/1.0 200 OK\n" + b"".join(b"H%d: v\n" % i for i in range(1030)) + b"\n")

source = b"int main() { return 0; }\r\n\xc0\xff"
body = base64.b64encode(source) + b"\0"
requests = {
    "login": request("LOGIN", "team", [("Password", "alpha-2026")]),
    "logout": request("LOGOUT"),
    "tasks": request("GET-TASKS"),
    "compilers": request("GET-COMPILERS"),
    "task": request("TASK", "", [("Task-Id", "1"), ("Task", "1"), ("Compiler", "gcc")], body),
    "task-no-length": b"TASK ARENIKA/1.0\nTask-Id: 1\n\n",
    "rating": request("RATING", "all"),
    "rating-part": request("RATING-PART", "", [("From", "10:00")]),
    "malformed": b"TASK a b ARENIKA/1.0\n\nLOGIN\n",
    "newer": request("GET-TASKS").replace(b"1.0", b"2.0"),
}
for i, (name, data) in enumerate(requests.items()):
    write("requestroad", f"request-{name}", bytes([i * 11 % 256]) + data)
write("requestroad", "stream-all", b"\x05" + b"".join(requests.values()))

for name, data in {
    "empty": b"",
    "text": b"int main() { return 0; }\n",
    "encoded": base64.b64encode(bytes(range(256))),
    "broken-lines": base64.b64encode(b"a" * 48) + b"\n" + base64.b64encode(b"more"),
    "padding": b"QQ==QUJD",
}.items():
    write("base64", name, data)

for name, data in {
    "two-lines": b"contest.example\n4000\n",
    "one-line": b"127.0.0.1 4000",
    "digits-then-letters": b"h 12abc",
    "too-big": b"h 2147483648",
    "host-only": b"lonely\n",
    "empty": b"",
}.items():
    write("settings", name, data)
