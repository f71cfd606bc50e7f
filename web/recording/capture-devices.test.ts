// @vitest-environment node
import { describe, expect, test } from "vitest";
import { neverCameBack, type CaptureSource } from "./capture-devices";

describe("the finish's words for sources still gone at End", () => {
  test.each<[CaptureSource[], string]>([
    [["microphone"], "Meeting saved, but the microphone never came back"],
    [["system"], "Meeting saved, but system audio never came back"],
    [["system", "microphone"], "Meeting saved, but system audio and the microphone never came back"],
  ])("%j", (sources, words) => {
    expect(neverCameBack(sources)).toBe(words);
  });
});
