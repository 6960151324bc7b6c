import { describe, expect, it } from "vitest";
import type { LauncherItem } from "../contract";
import { rank } from "./rank";

const item = (
  name: string,
  detail = "",
  kind: LauncherItem["kind"] = "program",
) =>
  ({
    id: `${kind}:${name}`,
    kind,
    name,
    detail,
    icon: "",
  }) satisfies LauncherItem;

const names = (items: LauncherItem[]) => items.map((i) => i.name);

describe("rank", () => {
  const items = [
    item("Decoder"),
    item("Visual Studio Code"),
    item("Code"),
    item("VS Code Insiders"),
    item("Unicode Table"),
    item("Notes", "C:\\code\\tools"),
    item("GitHubDesktop"),
  ];

  // the name's start, a word's start, inside the name, the folder
  const byCode = [
    "Code",
    "Visual Studio Code",
    "VS Code Insiders",
    "Decoder",
    "Unicode Table",
    "Notes",
  ];
  it.each([
    ["code", byCode],
    ["vsc", ["Visual Studio Code"]],
    ["desk", ["GitHubDesktop"]],
    ["ghd", ["GitHubDesktop"]],
    ["  CODE ", byCode],
    ["zzz", []],
  ])("%j", (text, expected) => {
    expect(names(rank(items, text))).toEqual(expected);
  });

  it("keeps the given order within a class and everything for a blank text", () => {
    const chosenFirst = [item("Code Two"), item("Code One")];
    expect(names(rank(chosenFirst, "code"))).toEqual(["Code Two", "Code One"]);
    expect(rank(items, " ")).toBe(items);
  });
});
