// Reads a KML document with togeojson and with OpenLayers and prints, for
// each, one line of JSON a path: its name, its geometry's type, its points
// as [longitude, latitude] a part (one part for a single line) and their
// count, the times of its points as the reader gives them, and its time
// span.
//   node read_paths.mjs DOCUMENT
import fs from "node:fs";
import { kml } from "@tmcw/togeojson";
import { DOMParser } from "@xmldom/xmldom";
import { JSDOM } from "jsdom";

const text = fs.readFileSync(process.argv[2], "utf8");
const plane = (line) => line.map((point) => point.slice(0, 2));
const count = (lines) => lines.reduce((sum, line) => sum + line.length, 0);

for (const feature of kml(new DOMParser().parseFromString(text, "text/xml")).features) {
  const geometry = feature.geometry;
  const lines = !geometry ? [] :
    geometry.type === "GeometryCollection" ? geometry.geometries : [geometry];
  const parts = lines.map((line) => plane(line.coordinates));
  console.log(JSON.stringify({
    reader: "togeojson",
    name: feature.properties.name,
    type: geometry ? geometry.type : null,
    partTypes: lines.map((line) => line.type),
    parts,
    points: count(parts),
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
  const type = geometry.getType();
  const coordinates = geometry.getCoordinates();
  const lines = type === "MultiLineString" ? coordinates : [coordinates];
  const layout = geometry.getLayout();
  console.log(JSON.stringify({
    reader: "openlayers",
    name: feature.get("name"),
    type,
    layout,
    parts: lines.map(plane),
    points: count(lines),
    // M, of every point in order, whatever its part.
    times: layout === "XYZM" ? lines.flat().map((point) => point[3]) : null,
  }));
}
