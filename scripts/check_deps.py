#!/usr/bin/python3
"""Checks that a fresh Debian machine running scripts/install-deps.sh has
everything the build read and every outside program the tests and scripts run.

Each file outside the checkout that a build read (the headers in the compiler's
dependency records, the CMake files configure read, the libraries on the link
lines and those the built programs load) and each outside program named in the
sources and scripts must belong to a package that the lists in scripts/deps/
install, directly or through Depends/Pre-Depends, or to Debian's essential or
required set, which every Debian machine has. Prints each missing package with
the files that need it and exits 1; exits 0 when nothing is missing.

usage: check_deps.py [--lists DIR] [BUILD_DIR...]   (default: build/)
"""

import argparse
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYSTEM_BIN_DIRS = ("/usr/bin", "/bin", "/usr/sbin", "/sbin")


def read_lists(lists_dir):
    wanted = set()
    for path in sorted(glob.glob(os.path.join(lists_dir, "*.list"))):
        with open(path, encoding="utf-8") as f:
            for line in f:
                name = line.split("#", 1)[0].strip()
                if name:
                    wanted.add(name)
    return wanted


def bare(name):
    return name.split(":", 1)[0].strip()


def installed_packages():
    """name -> (essential_or_required, provides, dependency groups)."""
    fmt = "${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fmt], check=True,
                         capture_output=True, text=True).stdout
    packages = {}
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) != 6 or fields[1] != "installed":
            continue
        name, _, essential, priority, provides, depends = fields
        groups = []
        for group in depends.split(","):
            alternatives = [bare(re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", a)) for a in group.split("|")]
            alternatives = [a for a in alternatives if a]
            if alternatives:
                groups.append(alternatives)
        provided = [bare(re.sub(r"\(.*?\)", "", p)) for p in provides.split(",") if p.strip()]
        packages[name] = (essential == "yes" or priority == "required", provided, groups)
    return packages


def closure(roots, packages):
    """Every installed package that installing roots brings: for a choice
    (a | b) the first alternative this machine has, real or provided."""
    providers = {}
    for name, (_, provided, _) in packages.items():
        for virtual in provided:
            providers.setdefault(virtual, []).append(name)

    def resolve(alternative):
        if alternative in packages:
            return [alternative]
        return providers.get(alternative, [])

    seen = set()
    todo = [r for r in roots if r in packages]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for group in packages[name][2]:
            for alternative in group:
                found = resolve(alternative)
                if found:
                    todo.extend(found)
                    break
    return seen


def file_owners():
    """path -> packages, from the file lists dpkg keeps (what dpkg -S reads)."""
    owners = {}
    for list_file in glob.glob("/var/lib/dpkg/info/*.list"):
        package = bare(os.path.basename(list_file)[:-len(".list")])
        with open(list_file, encoding="utf-8", errors="replace") as f:
            for line in f:
                owners.setdefault(line.rstrip("\n"), set()).add(package)
    return owners


def owner_of(path, owners):
    """The packages owning path, trying the other spelling of the merged /usr
    and the path with its symbolic links resolved."""
    candidates = [path, os.path.realpath(path)]
    for p in list(candidates):
        if p.startswith("/usr/"):
            candidates.append(p[4:])
        else:
            candidates.append("/usr" + p)
    for p in candidates:
        if p in owners:
            return owners[p]
    return None


def project_paths(build_dir):
    """The project's own paths in the build's cache, one read for both kinds:
    PATH holds its VQ_*_DIR folders, where configure took the sources that
    scripts/deps/*.sh fetch (pinned and verified); FILEPATH holds the VQ_*
    programs and files it looked up."""
    paths = {"PATH": [], "FILEPATH": []}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"VQ_\w+(_DIR:PATH|:FILEPATH)=(/.+)", line.rstrip("\n"))
            if m:
                paths[m.group(1).split(":")[1]].append(os.path.normpath(m.group(2)))
    return paths


def inside(path, dirs):
    return any(path == d or path.startswith(d + os.sep) for d in dirs)


def build_inputs(build_dir, build_dirs):
    """{outside path: what read it} for one Ninja build tree."""
    needs = {}
    cached = project_paths(build_dir)
    ours = [ROOT] + build_dirs + cached["PATH"]

    def add(path, by):
        path = os.path.normpath(path)
        if path.startswith("/") and not inside(path, ours):
            needs.setdefault(path, by)

    deps = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], check=True,
                          capture_output=True, text=True).stdout
    target = None
    for line in deps.splitlines():
        if line and not line[0].isspace():
            target = line.split(":", 1)[0]
        elif line.strip():
            add(line.strip(), "compiling " + (target or "?"))

    # build.ninja reruns CMake when any file configure read changes: the
    # package configs it found and the modules it loaded.
    with open(os.path.join(build_dir, "build.ninja"), encoding="utf-8") as f:
        text = f.read().replace("$\n", " ")
    for m in re.finditer(r"^build build\.ninja[^:]*:\s*RERUN_CMAKE[^\n]*", text, re.M):
        for word in m.group(0).split():
            if word.startswith("/"):
                add(word.replace("$:", ":").replace("$ ", " "), "configure")

    # Programs the project's configure looked up and the build runs (the
    # linker, say): the executables among its VQ_* file paths. (CMake's own
    # tool lookups take whichever archiver or binutils a machine has.)
    for path in cached["FILEPATH"]:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            add(os.path.realpath(path), "configure found")

    # Libraries named on the link lines.
    commands = subprocess.run(["ninja", "-C", build_dir, "-t", "commands"], check=True,
                              capture_output=True, text=True).stdout
    for line in commands.splitlines():
        if " -o " not in line or not re.search(r"\s-(shared|o)\s", line):
            continue
        for word in line.split():
            if word.startswith("/") and re.search(r"\.(so(\.[0-9.]+)?|a)$", word):
                add(word, "linking")

    # Libraries the built programs load at run time.
    elves = []
    for dirpath, _, names in os.walk(build_dir):
        for name in names:
            path = os.path.join(dirpath, name)
            if name.endswith((".o", ".a")) or not os.path.isfile(path) or not os.access(path, os.X_OK):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    elves.append(path)
    for start in range(0, len(elves), 64):
        batch = elves[start:start + 64]
        out = subprocess.run(["ldd"] + batch, capture_output=True, text=True).stdout
        current = batch[0]
        for line in out.splitlines():
            if line.endswith(":") and line[:-1] in batch:
                current = line[:-1]
                continue
            m = re.search(r"=>\s*(/\S+)", line)
            if m:
                add(m.group(1), "running " + os.path.relpath(current, build_dir))
    return needs


def programs_named():
    """{program path: where it is named}: the commands of the scripts, and the
    string literals naming a program of the system's bin folders on the source
    lines that start, look up or run a program."""
    system_programs = {}
    for d in SYSTEM_BIN_DIRS:
        if os.path.isdir(d):
            for name in os.listdir(d):
                system_programs.setdefault(name, os.path.join(d, name))

    # A program started or looked up by name: start("xdotool", ...),
    # findProgram("node"), REQUIRE_PROGRAM(v, "tshark"), execvp("ip", ...).
    call = re.compile(r'(?:start|execute|startDetached|popen|system|REQUIRE_PROGRAM|findProgram|findExecutable'
                      r'|exec[lv]?p?e?|spawnp?|[rR]un\w*|[pP]rogram\w*)\s*\(\s*(?:[\w:.]+\s*,\s*)?'
                      r'(?:QStringLiteral|QString|QLatin1String|std::string)?\s*\(?\s*"(/?[A-Za-z0-9_.+/-]+)[" ]')
    # A command line in a string: "nm -D " + path, on a line that runs one.
    command_line = re.compile(r'"([A-Za-z0-9_.+-]+) ')
    runs_command = re.compile(r"[cC]ommand|system\(|popen\(|[sS]hell")
    # A shell command: the first word of a line or after |, ;, &&, ||, $(, `,
    # then, do, else, exec, sudo or command -v; the shell's own builtins and
    # keywords are not programs.
    shell_command = re.compile(r"(?:^|[|;&(`]|\b(?:then|do|else|exec|sudo|command -v)\s)\s*"
                               r"(?:[A-Z_]+=\S*\s+)*([A-Za-z0-9_.+/-]+)")
    builtins = set(subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True,
                                  text=True).stdout.split())
    sources = []
    for pattern in ("scripts/**/*", ".ci/*", "tests/**/*", "bench/**/*", "src/**/*", "tools/**/*",
                    "packaging/**/*"):
        sources += glob.glob(os.path.join(ROOT, pattern), recursive=True)
    named = {}
    for path in sources:
        if not os.path.isfile(path):
            continue
        ext = os.path.splitext(path)[1]
        shell = ext == ".sh" or path.endswith(os.path.join(".ci", "run"))
        if not shell and ext not in (".cpp", ".h", ".hpp", ".c", ".py"):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (UnicodeDecodeError, OSError):
            continue
        for number, line in enumerate(lines, 1):
            if shell:
                tokens = [m.group(1) for m in shell_command.finditer(line.split("#", 1)[0])]
                tokens = [t for t in tokens if t not in builtins]
            else:
                tokens = [m.group(1) for m in call.finditer(line)]
                if runs_command.search(line):
                    tokens += [m.group(1) for m in command_line.finditer(line)]
            for token in tokens:
                if token.startswith("/"):
                    program = token if token.startswith(tuple(d + "/" for d in SYSTEM_BIN_DIRS)) \
                        and os.path.isfile(token) else None
                else:
                    program = system_programs.get(token)
                if program:
                    named.setdefault(program, "%s:%d" % (os.path.relpath(path, ROOT), number))
    return named


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lists", default=os.path.join(ROOT, "scripts", "deps"))
    parser.add_argument("build_dirs", nargs="*", default=[os.path.join(ROOT, "build")])
    args = parser.parse_args()
    build_dirs = [os.path.abspath(d) for d in args.build_dirs]

    packages = installed_packages()
    listed = read_lists(args.lists)
    unknown = sorted(p for p in listed if p not in packages)
    base = [name for name, (base_set, _, _) in packages.items() if base_set]
    have = closure(list(listed) + base, packages)
    owners = file_owners()

    needs = {}
    for build_dir in build_dirs:
        for path, by in build_inputs(build_dir, build_dirs).items():
            needs.setdefault(path, by)
    for path, where in programs_named().items():
        needs.setdefault(path, "run from " + where)

    missing = {}
    unowned = []
    for path, by in sorted(needs.items()):
        found = owner_of(path, owners)
        if found is None:
            if os.path.exists(path):
                unowned.append((path, by))
            continue
        if not found & have:
            missing.setdefault(" | ".join(sorted(found)), []).append((path, by))

    for name in unknown:
        print("check-deps: listed package %s is not installed (run scripts/install-deps.sh)" % name)
    for package, files in sorted(missing.items()):
        print("check-deps: missing package %s, which no list in scripts/deps names:" % package)
        for path, by in files[:5]:
            print("  %s (%s)" % (path, by))
        if len(files) > 5:
            print("  ... and %d more files" % (len(files) - 5))
    for path, by in unowned:
        print("check-deps: %s (%s) belongs to no Debian package" % (path, by))
    if unknown or missing or unowned:
        return 1
    print("check-deps: %d outside files and programs, all from the listed packages" % len(needs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
