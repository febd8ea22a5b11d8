#!/usr/bin/env python3
"""The shipped library's API is what its installed headers declare.

  declarations  parses the installed headers with clang and writes what they declare (JSON)
  version-script  writes the linker version script: every symbol of the archives that the
                  headers declare, and nothing else
  check         compares, in both directions, what the headers declare with what the shared
                library exports

A symbol is declared by the headers when it is a function or variable they declare (constructor
and destructor variants included), the vtable, VTT or type information of a class they define,
a thunk to or a static local of such a function, or a member of a template they define
instantiated only with what they declare. Functions that are inline, deleted, pure or templates
need not be in the library; every other declared function and variable must be exported.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

FUNCTION_KINDS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                  "CXXConversionDecl"}
RECORD_KINDS = {"CXXRecordDecl", "ClassTemplateSpecializationDecl"}
TEMPLATE_KINDS = {"ClassTemplateDecl", "FunctionTemplateDecl",
                  "ClassTemplatePartialSpecializationDecl", "TypeAliasTemplateDecl",
                  "VarTemplateDecl"}
# Words of demangled names that are not names of the code: keywords, builtin types and the parts
# of the demangler's own phrases.
NON_NAMES = {
    "const", "volatile", "unsigned", "signed", "char", "short", "int", "long", "float", "double",
    "bool", "void", "wchar_t", "char16_t", "char32_t", "char8_t", "decltype", "nullptr", "true",
    "false", "operator", "new", "delete", "auto", "abi", "cxx11", "anonymous", "namespace",
    "std", "__int128", "__float128",
}


def run(command, stdin=None):
    result = subprocess.run(command, input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command[:3])}...: failed\n{result.stderr[-4000:]}")
    return result.stdout


def demangle(names):
    names = list(names)
    if not names:
        return {}
    out = run(["c++filt"], "\n".join(names) + "\n").split("\n")
    return dict(zip(names, out))


class Walker:
    """Walks clang's JSON dump of the installed headers in document order. The dump names a
    location's file only where it changes, so the current file is carried along the walk."""

    def __init__(self, roots, headers):
        self.roots = [os.path.join(os.path.abspath(r), "") for r in roots]
        self.headers = set(headers)
        self.file = None
        self.functions = {}   # mangled -> {"required": bool, "header": str}
        self.variables = {}
        self.classes = set()  # qualified names of the classes the headers define
        self.templates = set()  # qualified names of the templates the headers define
        self.names = set()    # every name the headers give (for template arguments)

    def header_of(self, path):
        if path is None:
            return None
        path = os.path.abspath(path)
        for root in self.roots:
            if path.startswith(root):
                relative = path[len(root):]
                return relative if relative in self.headers else None
        return None

    def note_location(self, loc):
        if not isinstance(loc, dict):
            return
        for key in ("spellingLoc", "expansionLoc"):
            self.note_location(loc.get(key))
        if "file" in loc:
            self.file = loc["file"]

    def walk(self, node, scope, in_template, internal, reachable=True):
        self.note_location(node.get("loc"))
        header = self.header_of(self.file)
        rng = node.get("range", {})
        self.note_location(rng.get("begin"))
        self.note_location(rng.get("end"))
        kind = node.get("kind")
        name = node.get("name")
        inner = node.get("inner") or []
        if header and name:
            self.names.add(name)

        if kind == "NamespaceDecl":
            child_scope = scope + [name] if name else scope
            for child in inner:
                self.walk(child, child_scope, in_template, internal or not name, reachable)
            return
        if kind in TEMPLATE_KINDS:
            if header and name and not internal:
                self.templates.add("::".join(scope + [name]))
            for child in inner:
                self.walk(child, scope, True, internal, reachable)
            return
        if kind in RECORD_KINDS:
            if node.get("isImplicit"):
                self.follow(inner)
                return  # the injected class name
            child_scope = scope + [name or "(anonymous)"]
            if (header and name and node.get("completeDefinition") and not in_template
                    and not internal and kind == "CXXRecordDecl"):
                self.classes.add("::".join(child_scope))
            for child in inner:
                self.walk(child, child_scope, in_template or kind != "CXXRecordDecl",
                          internal or not name, reachable)
            return
        if kind == "LinkageSpecDecl":
            for child in inner:
                self.walk(child, scope, in_template, internal, reachable)
            return
        if kind == "FriendDecl":
            # A friend function is a free function of the enclosing namespace.
            for child in inner:
                self.walk(child, scope[:-1], in_template, internal, True)
            return
        if kind in FUNCTION_KINDS:
            self.add_function(node, header, in_template, internal, reachable)
        elif kind == "VarDecl":
            self.add_variable(node, header, in_template, internal, reachable)
        for child in inner:
            self.follow(child)

    def follow(self, node):
        """Only follows the locations of a part that declares nothing of interest."""
        if isinstance(node, dict):
            for key, value in node.items():
                if key in ("loc", "begin", "end"):
                    self.note_location(value)
                elif isinstance(value, (dict, list)):
                    self.follow(value)
        elif isinstance(node, list):
            for item in node:
                self.follow(item)

    def add_function(self, node, header, in_template, internal, reachable):
        has_body = any(c.get("kind") == "CompoundStmt" for c in node.get("inner") or [])
        inline = (node.get("inline") or node.get("constexpr") or has_body
                  or node.get("explicitlyDefaulted") == "default" or node.get("isImplicit"))
        pure_method = node.get("pure") and node.get("kind") != "CXXDestructorDecl"
        needs_definition = not (inline or node.get("explicitlyDeleted") or pure_method)
        self.add(self.functions, node, header, in_template, internal,
                 reachable and needs_definition)

    def add_variable(self, node, header, in_template, internal, reachable):
        # An initialised variable of a header is inline, constexpr or a constant member.
        needs_definition = not (node.get("inline") or node.get("constexpr") or "init" in node)
        self.add(self.variables, node, header, in_template, internal,
                 reachable and needs_definition)

    @staticmethod
    def add(table, node, header, in_template, internal, required):
        """Every declared member links, private ones too: a private member declared and never
        defined is a fault that only a caller added later would find. Members of templates need
        not be exported."""
        mangled = node.get("mangledName")
        if not header or not mangled or internal or mangled.startswith("_ZL"):
            return  # not of an installed header, or of internal linkage
        required = required and not in_template
        entry = table.setdefault(mangled, {"required": required, "header": header})
        # A later inline definition of the same function makes it inline.
        entry["required"] = entry["required"] and required


def declarations(args):
    headers = [line.strip() for line in open(args.headers) if line.strip()]
    include_flags = [f"-I{root}" for root in args.include_dir]
    with tempfile.TemporaryDirectory() as work:
        # The standard headers go into a precompiled header, which the dump does not repeat.
        standard = set()
        for header in headers:
            path = find_header(header, args.include_dir)
            for line in open(path, encoding="utf-8", errors="replace"):
                match = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
                if match:
                    standard.add(match.group(1))
        std_header = os.path.join(work, "standard.h")
        with open(std_header, "w") as f:
            f.writelines(f"#include <{name}>\n" for name in sorted(standard))
        pch = std_header + ".pch"
        run([args.cxx, "-std=c++17", "-x", "c++-header", std_header, "-o", pch])
        unit = os.path.join(work, "headers.cpp")
        with open(unit, "w") as f:
            f.writelines(f'#include "{header}"\n' for header in headers)
        dump = run([args.cxx, "-std=c++17", "-fsyntax-only", "-include-pch", pch,
                    *include_flags, "-Xclang", "-ast-dump=json", unit])
    walker = Walker(args.include_dir, headers)
    for node in json.loads(dump).get("inner", []):
        walker.walk(node, [], False, False)
    result = {
        "functions": walker.functions,
        "variables": walker.variables,
        "classes": sorted(walker.classes),
        "templates": sorted(walker.templates),
        "names": sorted(walker.names),
    }
    with open(args.out, "w") as f:
        json.dump(result, f, indent=0, sort_keys=True)


def find_header(header, roots):
    for root in roots:
        path = os.path.join(root, header)
        if os.path.exists(path):
            return path
    sys.exit(f"{header}: not found under {' '.join(roots)}")


class Api:
    """What the headers declare, and the rules that tell whether a symbol is one of them."""

    def __init__(self, path):
        data = json.load(open(path))
        self.symbols = {**data["functions"], **data["variables"]}
        self.classes = set(data["classes"])
        self.templates = set(data["templates"])
        self.names = set(data["names"])
        self.demangled = demangle(self.symbols)
        self.declared_text = set(self.demangled.values())

    def required(self):
        return {self.demangled[m]: info["header"] for m, info in self.symbols.items()
                if info["required"]}

    def declares(self, mangled, text):
        if mangled in self.symbols or text in self.declared_text:
            return True  # constructor and destructor variants share their text
        for phrase in ("vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for "):
            if text.startswith(phrase):
                return self.is_class(text[len(phrase):])
        for phrase in ("non-virtual thunk to ", "virtual thunk to ",
                       "covariant return thunk to "):
            if text.startswith(phrase):
                return self.declares(None, text[len(phrase):])
        if text.startswith("guard variable for "):
            text = text[len("guard variable for "):]
        # A static local of a declared function: "F(...) const::name".
        for local in re.finditer(r"\)(?: const)?(?=::)", text):
            if text[:local.end()] in self.declared_text:
                return True
        return self.is_instance(text)

    def is_class(self, name):
        return name in self.classes or self.is_instance(name)

    def is_instance(self, text):
        """A member or specialisation of a template the headers define, instantiated with names
        the headers give alone."""
        if "(anonymous namespace)" in text or "{lambda" in text:
            return False
        template = re.match(r"(?:[\w:&*<> ,]+? )?([A-Za-z_][\w:]*)<", text)
        if not template or template.group(1) not in self.templates:
            return False
        words = set(re.findall(r"[A-Za-z_]\w*", text)) - NON_NAMES
        return all(word in self.names for word in words)


def defined_symbols(files, dynamic=False):
    command = ["nm", "--defined-only", "-g"] + (["-D"] if dynamic else []) + files
    symbols = set()
    for line in run(command).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] not in "UwvN":
            symbols.add(fields[2].split("@")[0])
    return symbols


def expected_exports(api, archives):
    defined = defined_symbols(archives)
    texts = demangle(defined)
    return {m for m in defined if api.declares(m, texts[m])}


def version_script(args):
    api = Api(args.declarations)
    exports = sorted(expected_exports(api, args.archive))
    with open(args.out + ".tmp", "w") as f:
        f.write("/* Generated from the installed headers by tools/checks/trevane_api.py. */\n")
        f.write("{\n  global:\n")
        f.writelines(f"    {name};\n" for name in exports)
        f.write("  local:\n    *;\n};\n")
    os.replace(args.out + ".tmp", args.out)


def check(args):
    api = Api(args.declarations)
    exported = defined_symbols([args.library], dynamic=True)
    texts = demangle(exported)
    exported_texts = set(texts.values())
    status = 0

    missing = {text: header for text, header in api.required().items()
               if text not in exported_texts}
    if missing:
        status = 1
        print(f"{len(missing)} declared in an installed header but not exported:")
        for text, header in sorted(missing.items(), key=lambda item: (item[1], item[0])):
            print(f"  {header}: {text}")

    undeclared = sorted(texts[m] for m in exported if not api.declares(m, texts[m]))
    if undeclared:
        status = 1
        print(f"{len(undeclared)} exported but declared in no installed header:")
        for text in undeclared:
            print(f"  {text}")

    hidden = sorted(expected_exports(api, args.archive) - exported)
    if hidden:
        status = 1
        print(f"{len(hidden)} declared and defined but not exported:")
        for text in sorted(demangle(hidden).values()):
            print(f"  {text}")

    if status == 0:
        print(f"{len(exported)} symbols exported, each declared in an installed header; "
              f"all {len(api.required())} declared functions and variables exported")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("declarations")
    p.add_argument("--cxx", default="clang++")
    p.add_argument("--include-dir", action="append", required=True)
    p.add_argument("--headers", required=True, help="file listing the installed headers")
    p.add_argument("--out", required=True)
    p = commands.add_parser("version-script")
    p.add_argument("--declarations", required=True)
    p.add_argument("--archive", action="append", required=True)
    p.add_argument("--out", required=True)
    p = commands.add_parser("check")
    p.add_argument("--declarations", required=True)
    p.add_argument("--archive", action="append", required=True)
    p.add_argument("--library", required=True)
    args = parser.parse_args()
    if args.command == "declarations":
        declarations(args)
    elif args.command == "version-script":
        version_script(args)
    else:
        sys.exit(check(args))


if __name__ == "__main__":
    main()
