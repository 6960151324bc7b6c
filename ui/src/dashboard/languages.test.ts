import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { highlightTree } from "@lezer/highlight";
import { expect, test } from "vitest";
import { darkHighlight } from "./CodeEditor";
import { languageSupport } from "./languages";
import { languageOf } from "./paths";

/** The colour classes the editor's highlight gives each character of `text`. */
function classesOf(path: string, text: string): string[] {
  const state = EditorState.create({
    doc: text,
    extensions: languageSupport(languageOf(path), path),
  });
  const tree = ensureSyntaxTree(state, text.length, 5000)!;
  const classes = new Array<string>(text.length).fill("");
  highlightTree(tree, darkHighlight, (from, to, cls) => {
    for (let i = from; i < to; i++) classes[i] = cls;
  });
  return classes;
}

test.each([
  ["config.yaml", "name: lumenor\nport: 8080\n", ["lumenor", "8080"]],
  ["ci.yml", "steps:\n  - run: make test\n", ["make test"]],
  [
    "build.ps1",
    "$files = Get-ChildItem -Path $env:TEMP\nWrite-Host $files\n",
    ["$files", "Get-ChildItem", "Write-Host", "$env"],
  ],
  [
    "Makefile",
    "# build\nCC := gcc\nall: main.o\n\t$(CC) -o app main.o\ninclude rules.mk\n",
    ["# build", "CC", "all", "$(CC)", "include"],
  ],
  ["GNUmakefile", "x = 1\n", ["x"]],
  ["rules.mk", "y ?= 2\n", ["y"]],
])("%s colours %j", (path, text, tokens) => {
  const classes = classesOf(path, text);
  for (const token of tokens as string[]) {
    const at = text.indexOf(token);
    const uncoloured = [...token].filter((_, i) => classes[at + i] === "");
    expect(uncoloured, `${token} in ${path}`).toEqual([]);
  }
});

test("a Makefile is found by its name, with or without a folder", () => {
  expect(languageOf("C:\\src\\Makefile")).toBe("makefile");
  expect(languageOf("/src/makefile")).toBe("makefile");
  expect(languageOf("/src/x.mk")).toBe("makefile");
  expect(languageOf("/src/Makefile.txt")).toBe("plaintext");
});

test("PowerShell: cmdlets, variables and bare arguments each look their own", () => {
  const text = "Get-ChildItem $files -Filter readme\nInvoke-MyThing\n";
  const classes = classesOf("a.ps1", text);
  const at = (token: string) => classes[text.indexOf(token)];
  expect(at("Get-ChildItem")).not.toBe("");
  expect(at("Invoke-MyThing")).toBe(at("Get-ChildItem"));
  expect(at("$files")).not.toBe("");
  expect(at("$files")).not.toBe(at("Get-ChildItem"));
  expect(at("readme")).toBe("");
});

test("YAML: keys and values in two colours", () => {
  const text = "name: lumenor\n";
  const classes = classesOf("a.yaml", text);
  expect(classes[0]).not.toBe("");
  expect(classes[text.indexOf("lumenor")]).not.toBe(classes[0]);
});
