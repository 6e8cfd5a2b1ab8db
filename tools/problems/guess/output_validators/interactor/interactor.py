# The jury's side of "Guess the number": the number is the test's input. It answers each
# guess with <, > or =, and accepts (42) when the number is guessed in 10 guesses at
# most; anything else is rejected (43), with why in judgemessage.txt.
import os
import sys

MAX_GUESSES = 10


def drop_output():
    # What print could not write to a program that has gone would fail once more as
    # Python exits (exit code 120, which the judge takes for a broken validator).
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def reject(feedback, why):
    with open(feedback + "judgemessage.txt", "w") as message:
        message.write(why + "\n")
    sys.exit(43)


def main():
    input_file, _, feedback = sys.argv[1:4]
    with open(input_file) as f:
        number = int(f.read())
    for guess_count in range(1, MAX_GUESSES + 1):
        line = sys.stdin.readline()
        if not line:
            reject(feedback, "the program ended before guessing the number")
        try:
            guess = int(line)
        except ValueError:
            reject(feedback, "not a number: " + line.strip()[:40])
        if guess == number:
            # Guessed: a program that ends without reading this is right all the same.
            try:
                print("=", flush=True)
            except BrokenPipeError:
                drop_output()
            sys.exit(42)
        answer(feedback, "<" if number < guess else ">")
    reject(feedback, "more than %d guesses" % MAX_GUESSES)


def answer(feedback, text):
    try:
        print(text, flush=True)
    except BrokenPipeError:
        drop_output()
        reject(feedback, "the program ended before it read the answer")


main()
