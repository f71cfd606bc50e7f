export { TIME_SCALE, scaled } from "../../web/testing/time-scale.ts";
