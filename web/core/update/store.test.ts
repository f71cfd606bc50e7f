// @vitest-environment node
import { beforeEach, describe, expect, test } from "vitest";
import { downloadFigures } from "./format";
import { useUpdateProgressStore, useUpdateStore } from "./store";

beforeEach(() => {
  useUpdateStore.getState().clear();
  useUpdateProgressStore.getState().reset();
});

describe("useUpdateStore", () => {
  test("a dismissal holds for the same version and ends with another", () => {
    const s = useUpdateStore.getState;
    s().setAvailable("0.3.37");
    expect(s()).toMatchObject({ version: "0.3.37", dismissed: false });
    s().dismiss();
    s().setAvailable("0.3.37");
    expect(s()).toMatchObject({ version: "0.3.37", dismissed: true });
    s().setAvailable("0.3.38");
    expect(s()).toMatchObject({ version: "0.3.38", dismissed: false });
    s().dismiss();
    s().clear();
    expect(s()).toMatchObject({ version: null, dismissed: false });
  });
});

describe("useUpdateProgressStore", () => {
  const s = useUpdateProgressStore.getState;

  test("start, chunks, installing and reset", () => {
    s().start("0.3.37");
    expect(s()).toMatchObject({ active: true, version: "0.3.37", downloaded: 0, total: null, phase: "downloading" });
    s().setTotal(100);
    s().addChunk(30);
    s().addChunk(undefined);
    s().addChunk(12);
    expect(s()).toMatchObject({ downloaded: 42, total: 100 });
    s().setInstalling();
    expect(s().phase).toBe("installing");
    s().reset();
    expect(s()).toMatchObject({ active: false, version: null, downloaded: 0, total: null, phase: "idle" });
  });

  test.each([
    [10_485_760, 10_485_760],
    [1, 1],
    [0, null],
    [-5, null],
    [null, null],
    [undefined, null],
  ])("setTotal(%s) stores %s", (bytes, stored) => {
    s().setTotal(5);
    s().setTotal(bytes);
    expect(s().total).toBe(stored);
  });

  test("a new start forgets the last download", () => {
    s().start("0.3.37");
    s().setTotal(10);
    s().addChunk(4);
    s().start("0.3.38");
    expect(s()).toMatchObject({ version: "0.3.38", downloaded: 0, total: null });
  });
});

describe("downloadFigures", () => {
  test.each([
    [0, null, null, "0.0 MB"],
    [2_097_152, null, null, "2.0 MB"],
    [1_572_864, 0, null, "1.5 MB"],
    [5_242_880, 10_485_760, 50, "50% · 5.0/10.0 MB"],
    [0, 10_485_760, 0, "0% · 0.0/10.0 MB"],
    [1_000_000, 3_000_000, 33, "33% · 1.0/2.9 MB"],
    [2_000_000, 3_000_000, 67, "67% · 1.9/2.9 MB"],
    [12_582_912, 10_485_760, 100, "100% · 12.0/10.0 MB"],
    [10_485_760, 10_485_760, 100, "100% · 10.0/10.0 MB"],
  ])("%d of %s bytes → %s%, %s", (downloaded, total, percent, text) => {
    expect(downloadFigures(downloaded, total)).toEqual({ percent, text });
  });
});
