"""Builds the vellanor module: the project's CMake builds the library (one
archive, position-independent), and the extension links it.

    pip install --no-build-isolation ./python
"""
import os
import subprocess

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CMAKE_BUILD = os.path.join(ROOT, "build-python")
ARCHIVE = os.path.join(CMAKE_BUILD, "bundle", "libvellanor.a")
SOURCES = ["module.cpp", "pyerrors.cpp", "pyhandles.cpp", "pyrecord.cpp", "pyvalues.cpp"]


class BuildWithLibrary(build_ext):
    def run(self):
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", CMAKE_BUILD, "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
        ])
        subprocess.check_call([
            "cmake", "--build", CMAKE_BUILD, "--target", "vellanor_bundle",
            "--parallel", str(os.cpu_count() or 2),
        ])
        super().run()


setup(
    ext_modules=[
        Extension(
            "vellanor._vellanor",
            sources=[os.path.join("src", name) for name in SOURCES],
            # Rebuilt when a header of the module changes, and relinked
            # whenever the library does, not only the module.
            depends=[os.path.join("src", name) for name in ("pyerrors.h", "pyhandles.h", "pyrecord.h", "pyvalues.h")] + [ARCHIVE],
            include_dirs=[os.path.join(ROOT, "include"), pybind11.get_include()],
            extra_objects=[ARCHIVE],
            extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-Wall", "-Wextra", "-Werror"],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
