// Reads a KML document with togeojson and with OpenLayers and prints, for
// each, one line of JSON a path: its name, the count of its points, their
// times as each reader gives them, and its time span.
//   node read_times.mjs DOCUMENT
import fs from "node:fs";
import { kml } from "@tmcw/togeojson";
import { DOMParser } from "@xmldom/xmldom";
import { JSDOM } from "jsdom";

const text = fs.readFileSync(process.argv[2], "utf8");

for (const feature of kml(new DOMParser().parseFromString(text, "text/xml")).features) {
  const geometry = feature.geometry;
  console.log(JSON.stringify({
    reader: "togeojson",
    name: feature.properties.name,
    points: geometry ? geometry.coordinates.length : 0,
    times: feature.properties.coordinateProperties?.times ?? null,
    span: feature.properties.timespan ?? null,
  }));
}

// OpenLayers reads through the browser's DOM.
const dom = new JSDOM("", { url: "http://localhost/" });
for (const name of ["window", "document", "DOMParser", "XMLSerializer", "Node"]) {
  globalThis[name] = name === "window" ? dom.window : dom.window[name];
}
const { default: KML } = await import("ol/format/KML.js");
for (const feature of new KML({ extractStyles: false }).readFeatures(text)) {
  const geometry = feature.getGeometry();
  const coordinates = geometry.getCoordinates();
  console.log(JSON.stringify({
    reader: "openlayers",
    name: feature.get("name"),
    points: coordinates.length,
    layout: geometry.getLayout(),
    times: geometry.getLayout() === "XYZM" ? coordinates.map((c) => c[3]) : null,
  }));
}
