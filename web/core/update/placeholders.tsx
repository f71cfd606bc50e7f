// The update flow is not built yet: no banner, no progress, no checks.
export function UpdateBanner() {
  return null;
}

export function UpdateProgressToast() {
  return null;
}

export function startUpdateChecks(): void {}
