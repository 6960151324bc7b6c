import { beforeEach, expect, test } from "vitest";
import {
  getState,
  resetStore,
  setIde,
  setPage,
  setWorkspaces,
  subscribe,
} from "./store";

beforeEach(resetStore);

test("only the subscribers of a changed field are notified, and only on a real change", () => {
  const seen: string[] = [];
  subscribe("currentPage", () => seen.push("page"));
  subscribe("workspaces", () => seen.push("workspaces"));
  setPage(1); // unchanged
  expect(seen).toEqual([]);
  setPage(3);
  expect(seen).toEqual(["page"]);
  const list = [{ id: 0, name: "A", current_page: 1, window_count: 0 }];
  setWorkspaces(list);
  setWorkspaces(list); // same identity
  setWorkspaces([...list]); // equal content, new identity
  expect(seen).toEqual(["page", "workspaces", "workspaces"]);
  setIde([], 2);
  expect(getState().ideActive).toBe(2);
});
