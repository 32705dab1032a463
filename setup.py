"""Builds the Python module orvendale through the project's own CMake, for `pip install .`.

pyproject.toml names this file's setuptools as the build backend. The extension is the one the
project's build makes (python/CMakeLists.txt: the model's library and the binding, compiled with
the project's flags and Debian's pybind11), so pip and `cmake --build` give the same module. With
Debian's packages only, offline, into a virtual environment that sees them:

    python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation --no-index .

CMake builds in build-pip/ beside the sources; CMAKE_BUILD_PARALLEL_LEVEL sets its jobs (one
per core by default) and CMAKE_CXX_COMPILER_LAUNCHER a compiler cache, as for any CMake build.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    """The version in the project's one place for it, CMakeLists.txt's project()."""
    found = re.search(r"project\(Orvendale VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text())
    if not found:
        raise SystemExit("setup.py: no project(Orvendale VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the target orvendale_core with CMake and takes the package the build assembles."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "orvendale_core", "-j", jobs], check=True)
        # The build puts the whole package together in python/orvendale (the extension beside the
        # Python files), as the tests import it; the wheel takes that folder as it is.
        package = build / "python" / "orvendale"
        target = Path(self.get_ext_fullpath(ext.name)).parent
        shutil.copytree(package, target, dirs_exist_ok=True, ignore=shutil.ignore_patterns("__pycache__"))


setup(
    version=project_version(),
    ext_modules=[Extension("orvendale._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the CMake build folders' way (build/, build-san/), and the metadata with it.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
