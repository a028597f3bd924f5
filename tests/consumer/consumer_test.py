#!/usr/bin/env python3
"""A program of one's own that uses CPort, built and run as its user would.

    consumer_test.py MODE SOURCE_DIR BUILD_DIR [COMPILER]

The program is the examples folder. It is configured as a project of its
own with -Wall -Wextra -Werror and finds CPort
  install       in a staging install (cmake --install --component dev),
                and through pkg-config (cport.pc) as well;
  deb           in the libcport-dev package unpacked with dpkg -x, building
                the examples the package carries;
  subdirectory  in the source tree, through add_subdirectory;
  no-qt         the same on a machine without Qt (Qt's package hidden from
                CMake): the library builds, without CPort::Qt;
  fetchcontent  in the source tree, through FetchContent: the parent's
                install holds only its own files, and CPort's too when the
                parent sets CPORT_INSTALL;
  mingw         in the Windows development zip, cross-built with MinGW
                (port_line only; BUILD_DIR is the Windows build, COMPILER
                its C++ compiler); programs
                that include <windows.h> before and after the CPort headers
                and call SetPort run under Wine, and no identifier of the
                zip's headers is a macro of <windows.h> unless those
                programs show it handled.
Except for mingw, port_line and rx_lines (in each delivery mode) then run
against a pseudo-terminal mapped as a COM port, this script playing the far
end; qt_terminal runs too where it was built. From the staging install also:
a Qt Core program without widgets receives through CPort::Qt (found by CMake
and by pkg-config, cport-qt.pc); Qt as an optional component is reported
missing without failing where Qt is hidden; a C++23 program keeps its
standard with cport.pc's flags; a shared library that takes in libcport.a
links, loads and opens a port.
"""
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

FLAGS = "-Wall -Wextra -Werror"
STEP_TIMEOUT = 600  # seconds for one configure or build


def run(*command, **kwargs):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, timeout=STEP_TIMEOUT, **kwargs)


def cpack_dev(build, generator, out):
    """Only the development component, into `out`."""
    run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
        "-G", generator, "-D", "CPACK_COMPONENTS_ALL=dev", "-B", out,
        stdout=subprocess.DEVNULL)


def build_examples(examples, work, *options, targets=()):
    binary = os.path.join(work, "examples-build")
    run("cmake", "-S", examples, "-B", binary, "-G", "Ninja",
        f"-DCMAKE_CXX_FLAGS={FLAGS}", *options)
    command = ["cmake", "--build", binary, "-j2"]
    for target in targets:
        command += ["--target", target]
    run(*command)
    return binary


class FarEnd:
    """A pseudo-terminal linked as COM9 in a DOS-device folder of its own."""

    def __init__(self, work):
        self.master, self.slave = os.openpty()
        self.prefix = os.path.join(work, "prefix")
        os.makedirs(os.path.join(self.prefix, "dosdevices"))
        os.symlink(os.ttyname(self.slave),
                   os.path.join(self.prefix, "dosdevices", "com9"))
        self.env = dict(os.environ, WINEPREFIX=self.prefix)
        self.received = b""

    def expect(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while text not in self.received:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{text!r} not received: {self.received!r}")
            if select.select([self.master], [], [], left)[0]:
                self.received += os.read(self.master, 4096)
        self.received = self.received.split(text, 1)[1]

    def send(self, text):
        os.write(self.master, text)


# A Qt program without widgets: OnRxChar in Qt's event loop.
QT_CORE_PROGRAM = r"""
#include <QCoreApplication>
#include <cport/comport.h>
#include <cport/fw/qt_application.h>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication qt(argc, argv);
  cport::fw::TQtApplication application;
  cport::TComPort port(nullptr);
  port.SetPort(u"COM9");
  port.SetOnRxChar([&](cport::fw::TObject*, std::int32_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    port.Read(bytes.data(), count);
    std::printf("%s", bytes.c_str());
    if (bytes.find('\n') != std::string::npos) application.Terminate();
  });
  port.Open();
  port.Write("ready\n", 6);
  application.Run();
}
"""
QT_CORE_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(qt_core LANGUAGES CXX)
find_package(CPort 1.0 CONFIG REQUIRED COMPONENTS Qt)
add_executable(qt_core qt_core.cpp)
target_link_libraries(qt_core PRIVATE CPort::Qt)
"""


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    return folder


def pkg_config(stage, *arguments):
    pc, = glob.glob(os.path.join(stage, "lib*", "**", "cport.pc"),
                    recursive=True)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc))
    return subprocess.run(["pkg-config", *arguments], env=env, check=True,
                          text=True, stdout=subprocess.PIPE).stdout.split()


def run_qt_core(program, work):
    far = FarEnd(work)
    env = dict(far.env, QT_QPA_PLATFORM="offscreen")
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                               text=True)
    far.expect(b"ready\n")
    far.send(b"pong\n")
    out, _ = process.communicate(timeout=30)
    assert process.returncode == 0 and out == "pong\n", (process.returncode, out)
    print(f"{os.path.basename(program)}: ok", flush=True)


def check_qt_core(stage, work):
    """The Qt Core program, found through CMake and through cport-qt.pc."""
    source = write_files(os.path.join(work, "qt-core"),
                         {"qt_core.cpp": QT_CORE_PROGRAM,
                          "CMakeLists.txt": QT_CORE_PROJECT})
    binary = build_examples(source, os.path.join(work, "qt-core-cmake"),
                            f"-DCMAKE_PREFIX_PATH={stage}")
    run_qt_core(os.path.join(binary, "qt_core"),
                os.path.join(work, "qt-core-cmake"))
    program = os.path.join(work, "qt_core_pc")
    run("g++", "-std=c++20", *FLAGS.split(), os.path.join(source, "qt_core.cpp"),
        "-o", program, *pkg_config(stage, "--cflags", "--libs", "cport-qt"))
    run_qt_core(program, os.path.join(work, "qt-core-pc"))


# What find_package says of the Qt component, written where the test reads
# it: CPort_Qt_FOUND and whether CPort::Qt exists.
QT_COMPONENT_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(qt_component LANGUAGES CXX)
find_package(CPort 1.0 CONFIG REQUIRED @HOW@ Qt)
if(TARGET CPort::Qt)
  set(target yes)
else()
  set(target no)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/said "${CPort_Qt_FOUND} ${target}")
"""
# (how Qt is asked for, whether Qt is hidden, what CMake says: CPort_Qt_FOUND
# and CPort::Qt, or None where the configuration must fail)
QT_COMPONENT_CASES = [
    ("OPTIONAL_COMPONENTS", False, "TRUE yes"),
    ("OPTIONAL_COMPONENTS", True, "FALSE no"),
    ("COMPONENTS", False, "TRUE yes"),
    ("COMPONENTS", True, None),
]


def check_qt_component(stage, work):
    for how, hidden, expected in QT_COMPONENT_CASES:
        case = os.path.join(work, f"qt-component-{how}-{hidden}")
        source = write_files(case, {"CMakeLists.txt":
                                    QT_COMPONENT_PROJECT.replace("@HOW@", how)})
        binary = os.path.join(case, "build")
        configure = subprocess.run(
            ["cmake", "-S", source, "-B", binary, "-G", "Ninja",
             f"-DCMAKE_PREFIX_PATH={stage}",
             f"-DCMAKE_DISABLE_FIND_PACKAGE_Qt6={'ON' if hidden else 'OFF'}"],
            timeout=STEP_TIMEOUT, text=True, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT)
        name = f"{how} Qt, Qt {'hidden' if hidden else 'present'}"
        if expected is None:
            assert configure.returncode != 0, (name, configure.stdout)
        else:
            assert configure.returncode == 0, (name, configure.stdout)
            with open(os.path.join(binary, "said")) as f:
                said = f.read()
            assert said == expected, (name, said)
        print(f"{name}: ok", flush=True)


# Built with the program's own standard, newer than the library's.
CXX23_PROGRAM = r"""
#include <cport/comport.h>
static_assert(__cplusplus > 202002L, "the program's -std=c++23 was overridden");
int main() { return 0; }
"""


def check_pkg_config_standard(stage, work):
    flags = pkg_config(stage, "--cflags", "--libs", "cport")
    assert not any(flag.startswith("-std=") for flag in flags), flags
    source = os.path.join(write_files(os.path.join(work, "cxx23"),
                                      {"cxx23.cpp": CXX23_PROGRAM}), "cxx23.cpp")
    run("g++", "-std=c++23", *FLAGS.split(), source, "-o",
        os.path.join(work, "cxx23", "cxx23"), *flags)
    print("C++23 through pkg-config: ok", flush=True)


# A shared library (a plugin) that takes in libcport.a and opens a port
# with it: 1 when the port opened, 0 when it raised.
PLUGIN = r"""
#include <cport/comport.h>
#include <cport/fw/headless_application.h>

extern "C" int plugin_open(const char16_t* name) {
  cport::fw::HeadlessApplication application;
  cport::TComPort port(nullptr);
  port.SetPort(name);
  try {
    port.Open();
  } catch (const cport::EComPort&) {
    return 0;
  }
  const bool open = port.Connected();
  port.Close();
  return open ? 1 : 0;
}
"""


def check_shared_library(stage, work):
    folder = write_files(os.path.join(work, "plugin"), {"plugin.cpp": PLUGIN})
    library = os.path.join(folder, "libplugin.so")
    run("g++", "-std=c++20", *FLAGS.split(), "-fPIC", "-shared",
        os.path.join(folder, "plugin.cpp"), "-o", library,
        *pkg_config(stage, "--cflags", "--libs", "cport"))
    far = FarEnd(folder)
    # Loaded into a Python process of its own, which finds COM9 where the
    # far end put it.
    loader = ("import ctypes, sys\n"
              "plugin = ctypes.CDLL(sys.argv[1])\n"
              "plugin.plugin_open.argtypes = [ctypes.c_char_p]\n"
              "sys.exit(0 if plugin.plugin_open("
              "'COM9\\0'.encode('utf-16-le')) == 1 else 1)\n")
    subprocess.run([sys.executable, "-c", loader, library], env=far.env,
                   check=True, timeout=60)
    print("shared library with libcport.a: ok", flush=True)


# A project that takes CPort in through FetchContent and installs its own
# two programs.
FETCHCONTENT_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
include(FetchContent)
FetchContent_Declare(cport SOURCE_DIR @SOURCE@)
FetchContent_MakeAvailable(cport)
foreach(example port_line rx_lines)
  add_executable(${example} @SOURCE@/examples/${example}.cpp)
  target_link_libraries(${example} PRIVATE CPort::CPort)
endforeach()
install(TARGETS port_line rx_lines)
"""


def installed(binary, prefix):
    run("cmake", "--install", binary, "--prefix", prefix,
        stdout=subprocess.DEVNULL)
    return sorted(os.path.relpath(os.path.join(folder, name), prefix)
                  for folder, _, names in os.walk(prefix) for name in names)


def check_fetchcontent_install(source, work):
    project = write_files(os.path.join(work, "parent"), {
        "CMakeLists.txt": FETCHCONTENT_PROJECT.replace("@SOURCE@", source)})
    binary = build_examples(project, work)
    files = installed(binary, os.path.join(work, "parent-install"))
    assert files == ["bin/port_line", "bin/rx_lines"], files
    run("cmake", "-DCPORT_INSTALL=ON", binary, stdout=subprocess.DEVNULL)
    files = installed(binary, os.path.join(work, "parent-install-cport"))
    for want in ("include/cport/comport.h", "libcport.a", "CPortConfig.cmake",
                 "cport.pc", "bin/port_line"):
        assert any(f.endswith(want) for f in files), (want, files)
    print("fetchcontent install: ok", flush=True)
    return binary


# A Windows program that includes all of <windows.h> (not the lean part the
# project's own toolchain asks for) before or after the CPort headers, and
# calls SetPort, which <windows.h> makes a macro.
WINDOWS_H_PROGRAM = r"""
#undef WIN32_LEAN_AND_MEAN
#ifdef WINDOWS_H_FIRST
#include <windows.h>
#endif
#include <cport/comport.h>
#ifndef WINDOWS_H_FIRST
#include <windows.h>
#endif
#include <cstdio>
#ifndef SetPort
#error "<windows.h> made no SetPort macro: this program shows nothing"
#endif

int main() {
  cport::TComPort port(nullptr);
  port.SetPort(u"COM9");
  const bool set = port.Port() == u"COM9";
  std::printf("SetPort %s in process %lu\n", set ? "took the name" : "failed",
              GetCurrentProcessId());
  return set ? 0 : 1;
}
"""
WINDOWS_H_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(windows_h LANGUAGES CXX)
find_package(CPort 1.0 CONFIG REQUIRED)
foreach(order first after)
  add_executable(windows_h_${order} windows_h.cpp)
  target_link_libraries(windows_h_${order} PRIVATE CPort::CPort)
endforeach()
target_compile_definitions(windows_h_first PRIVATE WINDOWS_H_FIRST)
"""
# The installed identifiers that <windows.h> makes macros of, each one
# handled in its header and called by the program above.
HANDLED_WINDOWS_MACROS = {"SetPort"}


def macros(compiler, text):
    """The names of the macros defined after preprocessing `text`."""
    out = subprocess.run([compiler, "-std=c++20", "-dM", "-E", "-x", "c++", "-"],
                         input=text, text=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT)
    if out.returncode != 0:
        return None
    return {re.split(r"[ (]", line)[1] for line in out.stdout.splitlines()
            if line.startswith("#define ")}


def identifiers(header):
    """The identifiers of a header, outside comments and literals."""
    with open(header) as f:
        text = f.read()
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  " ", text, flags=re.S)
    return set(re.findall(r"[A-Za-z_]\w*", text))


def check_windows_h_names(compiler, include):
    """No identifier of the installed headers is a macro of <windows.h>
    beyond those handled; the macros of the standard headers they include
    (errno's EINVAL, say) are theirs to use."""
    headers = glob.glob(os.path.join(include, "**", "*.h"), recursive=True)
    standard = set()
    for header in headers:
        with open(header) as f:
            standard |= set(re.findall(r"#include <([^>]+)>", f.read()))
    baseline = set()
    standard -= {n for n in standard if n.startswith("cport/")}
    for name in sorted(standard - {"windows.h"}):
        baseline |= macros(compiler, f"#include <{name}>\n") or set()
    windows = macros(compiler, "#include <windows.h>\n")
    assert windows is not None, f"{compiler} cannot preprocess <windows.h>"
    windows -= baseline
    assert "SetPort" in windows, "no macros read from <windows.h>"
    clashes = {}
    for header in headers:
        names = (identifiers(header) & windows) - HANDLED_WINDOWS_MACROS
        if names:
            clashes[os.path.relpath(header, include)] = sorted(names)
    assert not clashes, f"macros of <windows.h> among the identifiers: {clashes}"
    print(f"{len(headers)} headers, no unhandled macro of <windows.h>: ok",
          flush=True)


def check_windows_h(source, compiler, prefix, toolchain, work):
    check_windows_h_names(compiler, os.path.join(prefix, "include"))
    project = write_files(os.path.join(work, "windows-h"), {
        "windows_h.cpp": WINDOWS_H_PROGRAM, "CMakeLists.txt": WINDOWS_H_PROJECT})
    binary = build_examples(project, os.path.join(work, "windows-h-work"),
                            f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                            f"-DCMAKE_PREFIX_PATH={prefix}")
    for order in ("first", "after"):
        out = subprocess.run(
            [os.path.join(source, "scripts", "wine-test"),
             os.path.join(binary, f"windows_h_{order}.exe")],
            text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=STEP_TIMEOUT)
        assert out.returncode == 0 and "took the name" in out.stdout, \
            (order, out.returncode, out.stdout)
        print(f"<windows.h> {order}: ok", flush=True)


def run_examples(binary, work):
    far = FarEnd(work)

    # (a): a line out, a line back.
    line = subprocess.Popen([os.path.join(binary, "port_line"), "COM9", "hello"],
                            env=far.env, stdout=subprocess.PIPE, text=True)
    far.expect(b"hello\r\n")
    far.send(b"world\r\n")
    out, _ = line.communicate(timeout=30)
    assert line.returncode == 0 and "received: world" in out, out

    # (b): OnRxChar in each delivery mode.
    for mode in ("thread", "window", "none"):
        rx = subprocess.Popen([os.path.join(binary, "rx_lines"), "COM9", mode],
                              env=far.env, stdout=subprocess.PIPE, text=True)
        far.expect(b"ready\r\n")
        far.send(b"one\r\ntwo\r\nbye\r\n")
        out, _ = rx.communicate(timeout=30)
        assert rx.returncode == 0, (mode, rx.returncode, out)
        assert out.splitlines() == ["line: one", "line: two", "line: bye"], \
            (mode, out)
        print(f"rx_lines {mode}: ok", flush=True)

    # (c): the Qt terminal opens the port, sends its line and takes an answer
    # into its view; then it is closed from outside.
    terminal = os.path.join(binary, "qt_terminal")
    if os.path.exists(terminal):
        env = dict(far.env, QT_QPA_PLATFORM="offscreen")
        qt = subprocess.Popen([terminal, "COM9", "hi"], env=env)
        try:
            far.expect(b"hi\r\n")
            far.send(b"pong\r\n")
            time.sleep(0.5)
            assert qt.poll() is None, f"qt_terminal ended: {qt.returncode}"
        finally:
            qt.send_signal(signal.SIGTERM)
            qt.wait(timeout=30)
        print("qt_terminal: ok", flush=True)


def main():
    mode, source, build = sys.argv[1:4]
    examples = os.path.join(source, "examples")
    with tempfile.TemporaryDirectory(prefix="cport-consumer-") as work:
        if mode == "install":
            stage = os.path.join(work, "stage")
            run("cmake", "--install", build, "--prefix", stage,
                "--component", "dev")
            binary = build_examples(examples, work, f"-DCMAKE_PREFIX_PATH={stage}")
            run("g++", "-std=c++20", *FLAGS.split(),
                os.path.join(examples, "port_line.cpp"),
                "-o", os.path.join(work, "port_line_pc"),
                *pkg_config(stage, "--cflags", "--libs", "cport"))
            check_qt_core(stage, work)
            check_qt_component(stage, work)
            check_pkg_config_standard(stage, work)
            check_shared_library(stage, work)
        elif mode == "deb":
            cpack_dev(build, "DEB", os.path.join(work, "out"))
            deb, = glob.glob(os.path.join(work, "out", "libcport-dev_*.deb"))
            root = os.path.join(work, "root")
            run("dpkg", "-x", deb, root)
            examples = os.path.join(root, "usr/share/doc/libcport-dev/examples")
            binary = build_examples(examples, work,
                                    f"-DCMAKE_PREFIX_PATH={root}/usr")
        elif mode == "subdirectory":
            binary = build_examples(examples, work, f"-DCPORT_SOURCE_DIR={source}")
            assert os.path.exists(os.path.join(binary, "qt_terminal"))
        elif mode == "no-qt":
            binary = build_examples(examples, work, f"-DCPORT_SOURCE_DIR={source}",
                                    "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON")
            assert not os.path.exists(os.path.join(binary, "qt_terminal"))
        elif mode == "fetchcontent":
            binary = check_fetchcontent_install(source, work)
        elif mode == "mingw":
            cpack_dev(build, "ZIP", os.path.join(work, "out"))
            archive, = glob.glob(os.path.join(work, "out", "cport_*_win64-dev.zip"))
            zipfile.ZipFile(archive).extractall(os.path.join(work, "dev"))
            prefix, = glob.glob(os.path.join(work, "dev", "*"))
            toolchain = os.path.join(source, "cmake", "mingw-w64-x86_64.cmake")
            binary = build_examples(examples, work,
                                    f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                                    f"-DCMAKE_PREFIX_PATH={prefix}",
                                    targets=["port_line"])
            assert os.path.exists(os.path.join(binary, "port_line.exe"))
            check_windows_h(source, sys.argv[4], prefix, toolchain, work)
            print("PASS: mingw build")
            return
        else:
            sys.exit(f"unknown mode {mode}")
        run_examples(binary, work)
    print(f"PASS: {mode}")


if __name__ == "__main__":
    main()
