"""The README's first solve, its Python half run exactly as written: it must
print the line the README says both halves print."""
import contextlib
import io
import re

from conftest import ROOT


def test_the_first_solve_prints_what_the_readme_says():
    text = (ROOT / "README.md").read_text()
    code = re.search(r"<!-- first solve: python -->\s*```python\n(.*?)```", text, re.S)
    said = re.search(r"Both print `([^`]+)`", text)
    assert code and said
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code.group(1), "README.md", "exec"), {})
    assert out.getvalue().strip() == said.group(1)
