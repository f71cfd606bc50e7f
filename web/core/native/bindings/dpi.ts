/** Sizes and positions in logical (scale-independent) pixels. */
export class LogicalSize {
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
}

export class LogicalPosition {
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
}
