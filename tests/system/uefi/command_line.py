"""The command line the image must make of the load options a case gives (ASCII text): cut
at the first NUL or line feed, and, when it reaches 1024 bytes, cut before the last white
space outside double quotes."""

LIMIT = 1024
WHITE_SPACE = "\t\v\f\r "


def command_line(options: str) -> str:
    count = cut = 0
    quoted = False
    for ch in options:
        if ch in "\0\n":
            break
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch in WHITE_SPACE:
            cut = count
        count += 1
        if count >= LIMIT:
            count = cut
            break
    return options[:count]
